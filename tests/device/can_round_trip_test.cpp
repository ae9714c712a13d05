// The CAN functions against the stand-in tools: frames sent with _CanSend come back once through
// _CanDump while the interface is up.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "device_root.h"
#include "macro_runtime/device.h"
#include "os_seams.h"

namespace {

using device_test::DeviceRootTest;
using device_test::read_file;
using device_test::root_path;

// Gone, or a zombie whose exit nobody has collected yet.
bool process_gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The process name stands in parentheses and may itself contain spaces or a ")", so the last one
  // is searched for. The state letter follows after one space: in "12 (a) b) Z" it is the Z, two
  // characters past the last ")".
  const size_t end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < line.size() &&
         (line[end_of_name + 2] == 'Z' || line[end_of_name + 2] == 'X');
}

// Polls every 10 ms for at most two seconds, because the receiver ends on its own and not within
// the call that takes the interface down. The last look after the loop decides the result, so an
// exit right at the deadline still counts.
bool wait_until_gone(const std::string& pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return process_gone(pid);
}

class CanRoundTripTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // This has to follow the base SetUp, which switches system() to recording only.
    device_test::reset_commands(true);  // run the tools for real
  }

  // _CanSend prints its head; keep the test output clean.
  static void send(uint32_t id, const uint8_t* data, uint32_t count, int32_t extended) {
    testing::internal::CaptureStdout();
    _CanSend(id, data, count, extended);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(CanRoundTripTest, ASentFrameComesBackOnceThenNothingNew) {
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  EXPECT_EQ(read_file(root_path("/run/can0.link")),
            "bitrate 250000\ntriple-sampling on\nstate up\n");
  // cansend2 fails when no receiver runs, so going on without one would only produce misleading
  // failures below.
  ASSERT_TRUE(device_test::receiver_running());

  const uint8_t standard[] = {0x11, 0xA2};
  const uint8_t extended[] = {1, 2, 3, 4, 5, 6, 7, 8};
  send(0x123, standard, sizeof standard, 0);
  send(0x18FF50E5, extended, sizeof extended, 1);

  uint8_t data[8];
  std::memset(data, 0xEE, sizeof data);
  // There is no wait between sending and reading, so the test also requires the frame to be in the
  // exchange file by the time _CanSend returns.
  EXPECT_EQ(_CanDump(0x123, data, 0), 2);
  // The zeros after the two sent bytes show that the padding was written over the 0xEE filling.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), std::string("\x11\xA2\0\0\0\0\0\0", 8));
  EXPECT_EQ(_CanDump(0x123, data, 0), 0);

  std::memset(data, 0xEE, sizeof data);
  EXPECT_EQ(_CanDump(0x18FF50E5, data, 1), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(_CanDump(0x18FF50E5, data, 1), 0);
  EXPECT_EQ(_CanDump(0x123, data, 1), 0) << "a standard frame is not in the extended file";

  // The process id is noted while the receiver is still up, so that its exit can be watched after
  // the interface goes down.
  const std::string pid = read_file(root_path("/run/can0.pid"));
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(_SetCanParam(250000, 0), 0);
  EXPECT_EQ(read_file(root_path("/run/can0.link")),
            "bitrate 250000\ntriple-sampling on\nstate down\n");
  // The id is cut at the newline to make a valid /proc path; if there is no newline, substr keeps
  // the whole text.
  EXPECT_TRUE(wait_until_gone(pid.substr(0, pid.find('\n')))) << "the receiver outlived can0";
}

TEST_F(CanRoundTripTest, ANewerFrameOfTheSameIdentifierIsNewAgain) {
  ASSERT_EQ(_SetCanParam(500000, 1), 0);
  const uint8_t first[] = {0xAA};
  const uint8_t second[] = {0xBB, 0xCC, 0xDD};
  uint8_t data[8];
  // 0x7FF is the highest standard identifier and valid as an extended one too, so one loop covers
  // both files.
  for (const int32_t extended : {0, 1}) {
    send(0x7FF, first, sizeof first, extended);
    // Sent before the first frame was read, the second one replaces it: the next read gives 3
    // bytes starting with 0xBB, and the one after that gives nothing.
    send(0x7FF, second, sizeof second, extended);
    EXPECT_EQ(_CanDump(0x7FF, data, extended), 3) << "extended " << extended;
    EXPECT_EQ(data[0], 0xBB);
    EXPECT_EQ(_CanDump(0x7FF, data, extended), 0);
    send(0x7FF, first, sizeof first, extended);
    EXPECT_EQ(_CanDump(0x7FF, data, extended), 1);
    EXPECT_EQ(data[0], 0xAA);
  }
  // One record per identifier in the extended file.
  EXPECT_EQ(read_file(device_test::extended_file()).size(), 16u);
}

TEST_F(CanRoundTripTest, EnablingTwiceKeepsOneWorkingReceiver) {
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  const std::string pid = read_file(root_path("/run/can0.pid"));
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  // An unchanged process id shows that the second call neither replaced the receiver nor let
  // another one take over its entry.
  EXPECT_EQ(read_file(root_path("/run/can0.pid")), pid);
  const uint8_t byte[] = {0x42};
  send(0x001, byte, 1, 0);
  uint8_t data[8];
  EXPECT_EQ(_CanDump(0x001, data, 0), 1);
}

TEST_F(CanRoundTripTest, NothingArrivesWhileTheInterfaceIsDown) {
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  ASSERT_EQ(_SetCanParam(250000, 0), 0);
  // Stopping the receiver here makes sure that none is left from the first enabling when the frame
  // is sent.
  ASSERT_TRUE(device_test::stop_receiver());
  const uint8_t byte[] = {0x42};
  send(0x001, byte, 1, 0);
  uint8_t data[8];
  EXPECT_EQ(_CanDump(0x001, data, 0), 0);
  // Started again, the interface and receiver work as before.
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  send(0x001, byte, 1, 0);
  EXPECT_EQ(_CanDump(0x001, data, 0), 1);
}

TEST_F(CanRoundTripTest, TheReceiverLeavesWhenItsStateDirectoryGoes) {
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  const std::string pid = read_file(root_path("/run/can0.pid"));
  ASSERT_FALSE(pid.empty());
  // The id was read first because its file disappears with this directory.
  ASSERT_EQ(device_test::run_shell("rm -rf " + device_test::shell_word(root_path("/run"))), 0);
  // The directory is needed again at once: the tools keep the interface state and the receiver's
  // id in it.
  mkdir(root_path("/run").c_str(), 0777);
  EXPECT_TRUE(wait_until_gone(pid.substr(0, pid.find('\n'))));
  // A new receiver can take over at once; the old one must not hold on to anything.
  ASSERT_EQ(_SetCanParam(250000, 1), 0);
  const uint8_t byte[] = {0x42};
  send(0x002, byte, 1, 0);
  uint8_t data[8];
  EXPECT_EQ(_CanDump(0x002, data, 0), 1);
}

}  // namespace
