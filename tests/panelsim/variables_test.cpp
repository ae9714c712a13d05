// Variables: bounds-checked transfers, register information and byte order, spoken both as raw
// records and through the API functions that a plug-in exports.
#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>

#include "macro_runtime/macro_api.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/errors/error_codes.h"
#include "sim_fixture.h"

namespace {

using panelsim_test::kPaircopyId;
using panelsim_test::Sim;

// The API of the loaded paircopy plug-in: the same code a macro body calls.
struct PluginApi {
  // Looks each export up by its symbol name in the handle of the plug-in already loaded in the
  // simulator. Casting to decltype of the member keeps every cast in step with the signature
  // declared below.
  explicit PluginApi(const Sim& s) {
    void* handle = s.sim->macros().find_by_name("paircopy")->plugin->handle;
    // macroID is an exported variable, not a function: dlsym gives the address of the pointer, so
    // one dereference yields the id string.
    id = *static_cast<const char* const*>(dlsym(handle, "macroID"));
    get_mem = reinterpret_cast<decltype(get_mem)>(dlsym(handle, "_GetMem"));
    set_dword = reinterpret_cast<decltype(set_dword)>(dlsym(handle, "_SetDWord"));
    get_dword = reinterpret_cast<decltype(get_dword)>(dlsym(handle, "_GetDWord"));
    set_word = reinterpret_cast<decltype(set_word)>(dlsym(handle, "_SetWord"));
    set_float = reinterpret_cast<decltype(set_float)>(dlsym(handle, "_SetFloat"));
    get_float = reinterpret_cast<decltype(get_float)>(dlsym(handle, "_GetFloat"));
  }
  const char* id;
  // dlsym returns void*, so the compiler cannot compare these signatures with the plug-in's. A
  // changed parameter in an exported function has to be repeated here by hand, or the call passes
  // its arguments wrongly.
  int (*get_mem)(void*, const char*, const char*, int32_t, uint32_t, HostCall);
  int (*set_dword)(const char*, const char*, int32_t, int32_t, HostCall);
  uint32_t (*get_dword)(const char*, const char*, int32_t, HostCall);
  int (*set_word)(const char*, const char*, int32_t, int16_t, HostCall);
  int (*set_float)(const char*, const char*, int32_t, float, HostCall);
  float (*get_float)(const char*, const char*, int32_t, HostCall);
};

// The exported functions take the host as their last argument. It is a plain function pointer and
// carries no simulator, so each test that uses it keeps a single Sim alive.
HostCall host() { return &panelsim::Dispatcher::host_call; }

TEST(Variables, TransfersAreCheckedAgainstTheWholeVariable) {
  Sim s(panelsim_test::small_project());
  struct Case {
    // The index counts elements but the count is in bytes, so a transfer fits when index * 2 +
    // count is at most 8. Index 3 with 2 bytes ends at 8 and passes; with 4 bytes it ends at 10
    // and is refused. The rule holds for empty transfers too: index 4 with 0 bytes sits exactly at
    // the end, index 5 lies past it. INT32_MAX * 2 does not fit in 32 bits, so that case catches
    // an offset that wraps around.
    int32_t index;
    uint32_t count;
    int answer;
    int32_t error;
  };
  // "1" is 4 two-byte elements (8 bytes).
  const Case cases[] = {
      {0, 8, 1, 0}, {3, 2, 1, 0}, {4, 0, 1, 0}, {3, 4, 0, panelsim::kOutOfRange},
      {0, 9, 0, panelsim::kOutOfRange}, {-1, 2, 0, panelsim::kOutOfRange},
      {5, 0, 0, panelsim::kOutOfRange}, {INT32_MAX, 2, 0, panelsim::kOutOfRange},
  };
  for (const Case& c : cases) {
    for (const char* command : {"GetMem", "SetMem"}) {
      uint8_t buffer[16];
      // The buffer and the registers get different fills, so a copy in either direction shows.
      // Both are filled again on every pass because an accepted SetMem leaves 0xAB in W and an
      // accepted GetMem leaves 0x11 in the buffer.
      std::memset(buffer, 0xAB, sizeof buffer);
      std::memset(s.sim->registers().find("W")->bytes.data(), 0x11, 8);
      MemParam record{buffer, kPaircopyId, "1", c.index, c.count};
      int32_t err = 0;
      EXPECT_EQ(s.call(command, &record, &err), c.answer) << command << " " << c.index << "+" << c.count;
      EXPECT_EQ(err, c.error) << command << " " << c.index << "+" << c.count;
      if (c.answer == 0) {  // a refused transfer copies nothing either way
        EXPECT_EQ(buffer[0], 0xAB);
        EXPECT_EQ(s.sim->registers().find("W")->bytes[0], 0x11);
      }
    }
  }
}

TEST(Variables, ReadsAndWritesTheBoundElements) {
  Sim s(panelsim_test::small_project());
  // Both values have the top bit set, so an element widened with its sign would not compare equal
  // below.
  const uint16_t pair[2] = {0x8000, 0xFFFF};
  // The record's buffer pointer is not const because GetMem writes through the same field, hence
  // the cast for a SetMem source.
  MemParam write{const_cast<uint16_t*>(pair), kPaircopyId, "2", 0, 4};
  int32_t err = 0;
  ASSERT_EQ(s.call("SetMem", &write, &err), 1);
  EXPECT_EQ(s.element("W", 4), 0x8000u);  // "2" starts at W 4
  EXPECT_EQ(s.element("W", 5), 0xFFFFu);
  uint16_t back = 0;
  // Index 1 skips one two-byte element, so these 2 bytes are the second value written, 0xFFFF, and
  // not 0x8000.
  MemParam read{&back, kPaircopyId, "2", 1, 2};
  ASSERT_EQ(s.call("GetMem", &read, &err), 1);
  EXPECT_EQ(back, 0xFFFF);
}

TEST(Variables, LoadRegInfoReportsElementSizeAndLength) {
  Sim s(panelsim_test::small_project());
  RegInfo block;
  // The block starts out filled with 0x5A so that the zero expected in reserved must have been
  // written by the request rather than left over.
  std::memset(&block, 0x5A, sizeof block);
  LoadRegInfoParam record{&block, kPaircopyId, "1", {0, 0, 0, 0, 0}};
  int32_t err = 0;
  ASSERT_EQ(s.call("LoadRegInfo", &record, &err), 1);
  EXPECT_EQ(block.element_size, 2);
  EXPECT_EQ(block.element_count, 4);
  EXPECT_EQ(block.reserved[0], 0);
}

TEST(Variables, LibraryResultsForARangeFailure) {
  Sim s(panelsim_test::small_project());
  PluginApi api(s);
  uint8_t buffer[16] = {};
  // The library turns the dispatcher's refusal into its own return value: a range failure (2 * 2 +
  // 8 = 12 bytes of 8) gives -4, while an unknown variable gives 0. Callers can tell the two apart
  // without seeing an error word.
  EXPECT_EQ(api.get_mem(buffer, api.id, "1", 0, 8, host()), 1);
  EXPECT_EQ(api.get_mem(buffer, api.id, "1", 2, 8, host()), -4);
  EXPECT_EQ(api.get_mem(buffer, api.id, "nope", 0, 2, host()), 0);
}

TEST(Variables, ByteOrdersFollowTheAreaAndReadBackUnchanged) {
  Sim s(panelsim_test::small_project());
  PluginApi api(s);
  // The stored bytes are inspected directly, since a set and a get that shared the same wrong
  // order would still read back correctly. Both pointers are taken once and rely on the areas
  // keeping their storage throughout the test.
  const uint8_t* big = s.sim->registers().find("B")->bytes.data();
  const uint8_t* little = s.sim->registers().find("W")->bytes.data();

  ASSERT_EQ(api.set_dword(api.id, "big", 0, 0x11223344, host()), 1);
  EXPECT_EQ(std::memcmp(big, "\x11\x22\x33\x44", 4), 0);
  EXPECT_EQ(api.get_dword(api.id, "big", 0, host()), 0x11223344u);

  // The index still counts two-byte elements, so element 4 is byte 8, and element 6 below is byte
  // 12.
  ASSERT_EQ(api.set_word(api.id, "big", 4, 0x1234, host()), 1);
  EXPECT_EQ(std::memcmp(big + 8, "\x12\x34", 2), 0);

  // Floats in B are word-swapped: the high 16-bit half first, each half little-endian.
  ASSERT_EQ(api.set_float(api.id, "big", 6, 1.5f, host()), 1);  // 1.5f = 0x3FC00000
  EXPECT_EQ(std::memcmp(big + 12, "\xC0\x3F\x00\x00", 4), 0);
  EXPECT_EQ(api.get_float(api.id, "big", 6, host()), 1.5f);

  // The same call and value as for "big", but bound to W, where the lowest byte comes first: the
  // area decides the order, not the function.
  ASSERT_EQ(api.set_dword(api.id, "1", 0, 0x11223344, host()), 1);
  EXPECT_EQ(std::memcmp(little, "\x44\x33\x22\x11", 4), 0);
}

TEST(Variables, ByteOrderRefusesBadTypesAndPartialValues) {
  Sim s(panelsim_test::small_project());
  struct Case {
    int32_t type;
    uint32_t count;
    int answer;
    int32_t error;
  };
  // Types 1 to 3 are accepted and their neighbours 0 and 4 refused. The count must also hold whole
  // values: 3 bytes fail for type 1, and 6 fail for type 2 although 8 pass, so evenness alone is
  // not enough there.
  const Case cases[] = {{1, 4, 1, 0}, {2, 8, 1, 0}, {3, 4, 1, 0}, {0, 4, 0, panelsim::kBadArgument},
                        {4, 4, 0, panelsim::kBadArgument}, {1, 3, 0, panelsim::kBadArgument},
                        {2, 6, 0, panelsim::kBadArgument}};
  for (const Case& c : cases) {
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ByteOrderParam record{buffer, kPaircopyId, "big", 0, c.count, c.type};
    int32_t err = 0;
    EXPECT_EQ(s.call("ByteOrder", &record, &err), c.answer) << c.type << "/" << c.count;
    EXPECT_EQ(err, c.error) << c.type << "/" << c.count;
    // Only a refusal can promise an untouched buffer; a success may reorder its bytes, so the
    // first one is not checked then.
    if (c.answer == 0) {
      EXPECT_EQ(buffer[0], 1);
    }
  }
}

// A simulator with an observer takes the observed branch of the dispatcher's route for every
// request; one without takes the other. Both must answer the same, whatever the record, for a
// variable named the first time and named again (the service's cache). (Each is asked directly:
// only the innermost Sim serves HostCall.)
TEST(Variables, AnObservedRequestAnswersWhatAnUnobservedOneAnswers) {
  // Its mere presence selects the observed branch, so the callback does nothing. It is declared
  // ahead of both simulators and therefore outlives the dispatcher that is given its address.
  struct NoOneListens : panelsim::RequestObserver {
    void on_request(const panelsim::RequestOutcome&) override {}
  } observer;
  Sim unobserved(panelsim_test::small_project(), {}, "unobserved");
  Sim observed(panelsim_test::small_project(), {}, "observed");
  observed.sim->dispatcher().add_observer(&observer);
  for (Sim* s : {&unobserved, &observed}) {
    for (const char* area : {"W", "B"}) {
      auto& bytes = s->sim->registers().find(area)->bytes;
      // Both simulators start from the same rising bytes, so a read from the wrong offset shows:
      // element 1 of "1" begins with 0x12, element 0 with 0x10.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x10 + i);
    }
  }
  struct Case {
    const char* command;
    const char* name;
    int32_t index;
    uint32_t count;
    int32_t type;  // ByteOrder only
    bool null_buffer;
  };
  const Case cases[] = {
      {"GetMem", "1", 0, 2, 0, false},      {"GetMem", "1", 1, 4, 0, false},
      {"GetMem", "1", 3, 4, 0, false},      {"GetMem", "1", -1, 2, 0, false},
      {"GetMem", "1", 0, 6, 0, false},      {"GetMem", "1", 4, 0, 0, false},
      {"GetMem", "1", 0, 2, 0, true},       {"GetMem", "nope", 0, 2, 0, false},
      {"GetMem", "big", 15, 2, 0, false},   {"ByteOrder", "1", 0, 2, 1, false},
      {"ByteOrder", "1", 0, 4, 2, false},   {"ByteOrder", "big", 0, 2, 1, false},
      {"ByteOrder", "big", 0, 4, 3, false}, {"ByteOrder", "1", 0, 4, 9, false},
      {"ByteOrder", "1", 0, 3, 1, false},   {"ByteOrder", "1", 0, 4, 2, true},
      {"ByteOrder", "nope", 0, 2, 1, false},
  };
  // The cases share the two simulators and run in order, so a name is new only in round 0 of the
  // first case that uses it. Later cases with that name meet it already resolved in both rounds.
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {  // the first request of a name resolves it
      uint8_t seen[2][8];
      int answers[2];
      int32_t errors[2];
      for (int which = 0; which < 2; ++which) {
        Sim& s = which == 0 ? unobserved : observed;
        // Refilled for every request and compared over all 8 bytes afterwards, so a branch that
        // writes past the count or touches the buffer on a refusal differs from the other.
        std::memcpy(seen[which], "\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8", 8);
        void* buffer = c.null_buffer ? nullptr : seen[which];
        errors[which] = 77;  // a success leaves the error word alone
        if (std::strcmp(c.command, "GetMem") == 0) {
          MemParam record{buffer, kPaircopyId, c.name, c.index, c.count};
          answers[which] = s.sim->dispatcher().dispatch("GetMem", &record, &errors[which]);
        } else {
          ByteOrderParam record{buffer, kPaircopyId, c.name, c.index, c.count, c.type};
          answers[which] = s.sim->dispatcher().dispatch("ByteOrder", &record, &errors[which]);
        }
      }
      const std::string what = std::string(c.command) + " " + c.name + " " + std::to_string(c.index) + "+" +
                               std::to_string(c.count) + " type " + std::to_string(c.type) + " round " +
                               std::to_string(round);
      EXPECT_EQ(answers[0], answers[1]) << what;
      EXPECT_EQ(errors[0], errors[1]) << what;
      EXPECT_EQ(std::memcmp(seen[0], seen[1], 8), 0) << what;
    }
  }
  EXPECT_EQ(unobserved.sim->registers().find("W")->bytes, observed.sim->registers().find("W")->bytes);
  // Each dispatcher has been sent 9 GetMem cases twice, 18 requests. The test asks only that both
  // counts agree, whichever requests are counted.
  EXPECT_EQ(unobserved.sim->dispatcher().count(panelsim::kGetMem),
            observed.sim->dispatcher().count(panelsim::kGetMem));
}

}  // namespace
