// The stand-in CAN tools: the frame notation, how the receiver stores frames, and the interface
// states that ip records.
#include <cstring>
#include <string>
#include <vector>

#include "can/can_frame.h"
#include "can/exchange_store.h"
#include "device_root.h"

namespace {

using can_standin::CanFrame;
using device_test::DeviceRootTest;
using device_test::read_file;
using device_test::record_bytes;
using device_test::root_path;

// The defaults let a row for rejected text give just the text and false.
struct NotationCase {
  const char* text;
  bool valid;
  uint32_t id = 0;
  bool extended = false;
  std::string data = {};
};

TEST(FrameNotation, ParsesWholeFramesAndRejectsTheRest) {
  // The number of identifier digits decides the format: three for standard, up to 7FF, and eight
  // for extended, up to 1FFFFFFF. "00000005#00" is therefore extended although 5 would fit a
  // standard frame, and "1234#" is neither. Data comes in whole pairs of digits of either case, at
  // most eight of them.
  const NotationCase cases[] = {
      {"123#11A2", true, 0x123, false, "\x11\xA2"},
      {"123#11a2", true, 0x123, false, "\x11\xA2"},
      {"000#", true, 0, false, ""},
      {"7FF#0102030405060708", true, 0x7FF, false, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"01abcdef#", true, 0x1ABCDEF, true, ""},
      {"1FFFFFFF#FF", true, 0x1FFFFFFF, true, "\xFF"},
      {"00000005#00", true, 5, true, std::string(1, '\0')},
      {"", false},
      {"#", false},
      {"123", false},
      {"12#", false},
      {"1234#", false},
      {"123456789#", false},
      {"800#", false},
      {"20000000#", false},
      {"12g#", false},
      {"123#1", false},
      {"123#1G", false},
      {"123#GG", false},
      {"123#11 22", false},
      {"123#010203040506070809", false},
      {"123#11#22", false},
  };
  for (const NotationCase& c : cases) {
    // An exact-size heap copy: a read past the terminator shows under AddressSanitizer.
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    CanFrame frame;
    // A marker that no row uses as its identifier, so that a parser which stores a value before it
    // rejects the text is caught below.
    frame.id = 0xDEAD;
    const char* problem = can_standin::parse_frame(text.data(), &frame);
    // parse_frame returns null for success and otherwise a message. The message is replaced by an
    // empty string when null, because a null char pointer must not be streamed.
    EXPECT_EQ(problem == nullptr, c.valid) << '"' << c.text << "\": " << (problem ? problem : "");
    if (!c.valid) {
      EXPECT_EQ(frame.id, 0xDEADu) << c.text << ": frame touched";
      continue;
    }
    EXPECT_EQ(frame.id, c.id) << c.text;
    EXPECT_EQ(frame.extended, c.extended) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.data), frame.length), c.data) << c.text;

    // The printer writes what the parser reads.
    char printed[can_standin::kFrameTextCapacity];
    // format_frame reports failure as 0, so a positive length is needed before the text is used.
    ASSERT_GT(can_standin::format_frame(frame, printed, sizeof printed), 0u) << c.text;
    CanFrame again;
    // The frames are compared and not the texts, because printing changes the case: "01abcdef#"
    // comes back as "01ABCDEF#".
    ASSERT_EQ(can_standin::parse_frame(printed, &again), nullptr) << printed;
    EXPECT_EQ(again.id, frame.id);
    EXPECT_EQ(again.extended, frame.extended);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again.data), again.length), c.data);
  }
}

TEST(FrameNotation, PrintsUpperCaseAndRefusesTooSmallBuffers) {
  CanFrame frame;
  frame.id = 0x1ABCDEF;
  frame.extended = true;
  frame.length = 2;
  frame.data[0] = 0xAB;
  frame.data[1] = 0x0C;
  char out[can_standin::kFrameTextCapacity];
  // Eight identifier digits, the "#" and four data digits make 13 characters, not counting the
  // terminator. A buffer of 13 is therefore one too small and is refused, and so is a length of 9,
  // since a frame carries at most 8 bytes.
  EXPECT_EQ(can_standin::format_frame(frame, out, sizeof out), 13u);
  EXPECT_STREQ(out, "01ABCDEF#AB0C");
  EXPECT_EQ(can_standin::format_frame(frame, out, 13), 0u);
  frame.length = 9;
  EXPECT_EQ(can_standin::format_frame(frame, out, sizeof out), 0u);
}

CanFrame frame_of(const char* text) {
  CanFrame frame;
  // An ASSERT cannot be used here because the function returns a value. After a failure the test
  // goes on with the frame as the parser left it.
  EXPECT_EQ(can_standin::parse_frame(text, &frame), nullptr) << text;
  return frame;
}

using ExchangeStoreTest = DeviceRootTest;

TEST_F(ExchangeStoreTest, StoresStandardFramesByIdentifierAndExtendedOnesByRecord) {
  const std::string standard = device_test::standard_file();
  const std::string extended = device_test::extended_file();
  // A frame the library has taken, and a trailing part record nobody can read.
  device_test::write_file(extended, record_bytes(0, 1, 0x100, "\x01") + std::string(5, '\x7F'));

  ASSERT_TRUE(can_standin::store_frame(standard, extended, frame_of("002#AABB")));
  ASSERT_TRUE(can_standin::store_frame(standard, extended, frame_of("00000100#0102")));
  ASSERT_TRUE(can_standin::store_frame(standard, extended, frame_of("00000200#")));

  // Identifier 2 belongs at offset 32, so storing it in a new file leaves records 0 and 1 as 32
  // zero bytes, which read as nothing new.
  EXPECT_EQ(read_file(standard), std::string(32, '\0') + record_bytes(1, 2, 2, "\xAA\xBB"));
  // The frame for 0x100 reuses the record of that id and sets its flag back to 1. The one for
  // 0x200 starts at offset 16, over the five stray bytes, so the file ends up with exactly 32
  // bytes. A frame without data is marked as new like any other.
  EXPECT_EQ(read_file(extended),
            record_bytes(1, 2, 0x100, "\x01\x02") + record_bytes(1, 0, 0x200, ""));
}

// ip, run as the library runs it; each row starts from the state the previous rows left.
struct IpStep {
  std::string arguments;
  int status;
  std::string state;  // the recorded state afterwards ("" when none)
};

TEST_F(DeviceRootTest, IpRecordsTheInterfaceState) {
  const std::string configured = "bitrate 250000\ntriple-sampling on\nstate down\n";
  // A bit rate has to be set before the interface can come up, and it cannot be changed while the
  // interface is up. A refused command leaves the recorded state as it was, which is why the
  // failing rows repeat the text of the row before. Interface names are case-sensitive. Because
  // each row builds on the last, moving one changes what the later rows should expect.
  const IpStep steps[] = {
      {"link set can0 up", 1, ""},  // no bit rate yet
      {"link set can0 type can bitrate 250000 triple-sampling on", 0, configured},
      {"link set can0 up ", 0, "bitrate 250000\ntriple-sampling on\nstate up\n"},
      {"link set can0 type can bitrate 125000", 1, "bitrate 250000\ntriple-sampling on\nstate up\n"},
      {"link set dev can0 down ", 0, configured},
      {"link set can0 type can bitrate 125000 triple-sampling off", 0,
       "bitrate 125000\ntriple-sampling off\nstate down\n"},
      {"link set can0 type can bitrate -5", 1, "bitrate 125000\ntriple-sampling off\nstate down\n"},
      {"link set can0 type can triple-sampling maybe", 1,
       "bitrate 125000\ntriple-sampling off\nstate down\n"},
      {"link set can0 sideways", 1, "bitrate 125000\ntriple-sampling off\nstate down\n"},
      {"link set CAN0 up", 1, "bitrate 125000\ntriple-sampling off\nstate down\n"},
      {"route add default", 1, "bitrate 125000\ntriple-sampling off\nstate down\n"},
  };
  for (const IpStep& step : steps) {
    EXPECT_EQ(device_test::run_shell(device_test::tool("ip") + " " + step.arguments), step.status)
        << step.arguments;
    EXPECT_EQ(read_file(root_path("/run/can0.link")), step.state) << step.arguments;
    if (step.status != 0) {
      // The message has to be read before the next command, whose output replaces it in the same
      // file.
      EXPECT_NE(read_file(root_path("/run/command.out")).find("ip: "), std::string::npos)
          << step.arguments << ": no message";
    }
  }
  // Showing the state prints it in capitals, unlike the recorded file, and reports what the last
  // successful row left: 125000 and down.
  EXPECT_EQ(device_test::run_shell(device_test::tool("ip") + " link show can0"), 0);
  EXPECT_EQ(read_file(root_path("/run/command.out")),
            "can0: state DOWN bitrate 125000 triple-sampling off\n");
}

TEST_F(DeviceRootTest, SenderAndReceiverRefuseBadUse) {
  // An empty name gives the tools' folder with its slash at the end, ready for a program name.
  const std::string tools = device_test::tool("");
  struct Use {
    std::string command;
    std::string message;
  };
  // The interface is down during these commands, so the rows also fix the order of the checks:
  // "12#34" is reported as a bad frame, not as a closed interface, so the frame is parsed first.
  const Use uses[] = {
      {tools + "cansend2 can0", "usage: cansend2"},
      {tools + "cansend2 can0 12#34", "bad frame '12#34'"},
      {tools + "cansend2 can0 123#34", "can0 is down"},
      {tools + "candump2", "usage: candump2"},
      {tools + "candump2 can0", "can0 is down"},
  };
  for (const Use& use : uses) {
    EXPECT_NE(device_test::run_shell(use.command), 0) << use.command;
    EXPECT_NE(read_file(root_path("/run/command.out")).find(use.message), std::string::npos)
        << use.command << ": " << read_file(root_path("/run/command.out"));
  }
  ASSERT_EQ(device_test::run_shell(tools + "ip link set can0 type can bitrate 1000000"), 0);
  ASSERT_EQ(device_test::run_shell(tools + "ip link set can0 up"), 0);
  // Bringing the interface up with ip does not start a receiver; _SetCanParam does that with a
  // command of its own. The same frame that failed above because can0 was down now fails for the
  // lack of a receiver.
  EXPECT_NE(device_test::run_shell(tools + "cansend2 can0 123#34"), 0) << "no receiver runs";
  EXPECT_NE(read_file(root_path("/run/command.out")).find("no receiver"), std::string::npos);
}

}  // namespace
