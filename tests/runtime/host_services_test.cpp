// The service wrappers: word k of the record is argument k, one request, the answer (or, for the
// database, the error word) comes back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace {

using test_support::Answer;
using test_support::FakeHost;

// Distinct words, the last one an address so that a narrowed word would show.
MacroWord word(int k) {
  // The array is static so that word(0) gives the same address when the wrapper is called and
  // again when its record is checked.
  static const char anchor[8] = {};
  // Word 0 is a full address and the others repeat their index, so word(3) is 0x3003. Since the
  // values differ, two swapped arguments show up as a mismatch at both positions.
  return k == 0 ? reinterpret_cast<MacroWord>(&anchor[1]) : MacroWord{0x1000 * k + k};
}

// One row of the table below. `words` sets both the record size that is expected and how many
// words are compared, so it must match the number of arguments that `call` passes.
struct WordCase {
  const char* label;
  const char* command;
  int words;
  std::function<int(HostCall)> call;  // passes word(0) .. word(words - 1)
  // Set on the Sql rows, whose wrappers hand back the error word in place of the runtime's answer.
  bool returns_error_word = false;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WordCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const WordCase& c, std::ostream* out) { *out << c.label; }

// Keeps each row of the table short. The words are worked out when the lambda runs, not when the
// table is built.
#define W(k) word(k)

class WordRecordTest : public testing::TestWithParam<WordCase> {};

// The same body serves each wrapper in the table. It calls the wrapper through the fake, then
// compares the captured record with word(0), word(1) and so on.
TEST_P(WordRecordTest, CopiesItsWordsInOrderAndMakesOneRequest) {
  const WordCase& c = GetParam();
  FakeHost fake;
  // The answer and the error word differ, so the result tells which of the two a wrapper returned.
  fake.default_answer = Answer{-3, 17};
  const int result = c.call(fake.host());
  // This has to be an ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(fake.requests().size(), 1u);
  const auto& request = fake.requests().front();
  EXPECT_EQ(request.command, c.command);
  // Compares addresses: the request must carry a pointer to the shared error word, not a copy of
  // its value.
  EXPECT_EQ(request.err, &g_Errno);
  // Catches a field too many or too few, which the loop over the expected words would miss or read
  // past.
  EXPECT_EQ(test_support::record_size(c.command), c.words * sizeof(MacroWord));
  for (int k = 0; k < c.words; ++k) {
    MacroWord got;
    // The record is held as bytes, so each word is copied out rather than read through a cast
    // pointer, which could break alignment and aliasing rules.
    std::memcpy(&got, request.record.data() + k * sizeof(MacroWord), sizeof got);
    EXPECT_EQ(got, word(k)) << "word " << k;
  }
  EXPECT_EQ(result, c.returns_error_word ? 17 : -3);
}

// Labels become test names, where GoogleTest does not accept a hyphen. That is why the row for the
// command "Utf8-Utf16" is labelled "Utf8ToUtf16".
INSTANTIATE_TEST_SUITE_P(
    Wrappers, WordRecordTest,
    testing::Values(
        WordCase{"Outport", "Outport", 3, [](HostCall h) { return _Outport(W(0), W(1), W(2), h); }},
        WordCase{"Inport", "Inport", 4,
                 [](HostCall h) { return _Inport(W(0), W(1), W(2), W(3), h); }},
        WordCase{"SetComParam", "SetComParam", 6,
                 [](HostCall h) { return _SetComParam(W(0), W(1), W(2), W(3), W(4), W(5), h); }},
        WordCase{"Debug", "Debug", 3, [](HostCall h) { return _Debug(W(0), W(1), W(2), h); }},
        WordCase{"OpenSocket", "OpenSocket", 3,
                 [](HostCall h) { return _OpenSocket(W(0), W(1), W(2), h); }},
        WordCase{"AcceptSocket", "AcceptSocket", 1, [](HostCall h) { return _AcceptSocket(W(0), h); }},
        WordCase{"SendSocket", "SendSocket", 3,
                 [](HostCall h) { return _SendSocket(W(0), W(1), W(2), h); }},
        WordCase{"RecvSocket", "RecvSocket", 4,
                 [](HostCall h) { return _RecvSocket(W(0), W(1), W(2), W(3), h); }},
        WordCase{"CloseSocket", "CloseSocket", 1, [](HostCall h) { return _CloseSocket(W(0), h); }},
        WordCase{"SqlCmd", "SqlCmd", 2, [](HostCall h) { return _SqlCmd(W(0), W(1), h); }, true},
        WordCase{"SqlCmdEx", "SqlCmdEx", 2, [](HostCall h) { return _SqlCmdEx(W(0), W(1), h); },
                 true},
        WordCase{"SqlSelect", "SqlSelect", 5,
                 [](HostCall h) { return _SqlSelect(W(0), W(1), W(2), W(3), W(4), h); }, true},
        WordCase{"SqlSelectEx", "SqlSelectEx", 5,
                 [](HostCall h) { return _SqlSelectEx(W(0), W(1), W(2), W(3), W(4), h); }, true},
        WordCase{"SqlFree", "SqlFree", 1, [](HostCall h) { return _SqlFree(W(0), h); }, true},
        WordCase{"Utf16Strlen", "Utf16Strlen", 1, [](HostCall h) { return _Utf16Strlen(W(0), h); }},
        WordCase{"Utf8ToUtf16", "Utf8-Utf16", 2,
                 [](HostCall h) { return _Utf8Str2Utf16Str(W(0), W(1), h); }},
        WordCase{"Utf16ToUtf8", "Utf16-Utf8", 2,
                 [](HostCall h) { return _Utf16Str2Utf8Str(W(0), W(1), h); }},
        WordCase{"Utf16ToGb", "Utf16-Gb", 2,
                 [](HostCall h) { return _Utf16Str2GbStr(W(0), W(1), h); }},
        WordCase{"GbToUtf16", "Gb-Utf16", 2,
                 [](HostCall h) { return _GbStr2Utf16Str(W(0), W(1), h); }},
        WordCase{"DrawPie", "DrawPie", 6,
                 [](HostCall h) { return _DrawPie(W(0), W(1), W(2), W(3), W(4), W(5), h); }}),
    [](const testing::TestParamInfo<WordCase>& tested) { return tested.param.label; });

TEST(HostServices, CallMacroSendsTheAddressOfTheIdItself) {
  static const char target[] = "9e2c6a1f5b8d413781b8c6f2d8a7354a";
  // A success, a zero and a negative answer must each come back as they are, with no mapping to
  // true or false.
  for (const int answer : {1, 0, -5}) {
    FakeHost fake;
    fake.default_answer = Answer{answer, {}};
    EXPECT_EQ(_CallMacro(target, fake.host()), answer);
    ASSERT_EQ(fake.commands(), std::vector<std::string>{"CallMacro"});
    EXPECT_EQ(fake.requests()[0].record.size(), sizeof(const char*));
    // Both sides are char pointers, so this compares addresses and not text. A copied id with
    // equal characters would fail.
    EXPECT_EQ(fake.requests()[0].as<CallMacroParam>().target_id, target) << "no copy";
  }
}

TEST(HostServices, DelayReturnsNothingAndAFailureShowsOnlyInTheErrorWord) {
  FakeHost fake;
  fake.default_answer = Answer{0, 23};
  _Delay(250, fake.host());
  ASSERT_EQ(fake.commands(), std::vector<std::string>{"Delay"});
  EXPECT_EQ(fake.requests()[0].as<DelayParam>().arg[0], 250);
  EXPECT_EQ(GetError(), 23);
}

// The steps build on each other: the error word left by one call is what the next ones are checked
// against, so their order matters.
TEST(HostServices, NoWrapperTouchesTheErrorWordItself) {
  FakeHost fake;
  // Sets the error word to 31 through the runtime's answer. The calls that follow get the default
  // answer instead.
  fake.queue("Debug", Answer{0, 31});
  _Debug(1, 2, 3, fake.host());
  fake.default_answer = Answer{1, {}};  // the runtime leaves the word alone from now on
  _Outport(1, 2, 3, fake.host());
  EXPECT_EQ(GetError(), 31);
  EXPECT_EQ(_SqlCmd(0, 0, fake.host()), 31) << "the database wrappers report the stale word";
  // An explicit 0 overwrites the stale 31, unlike the empty error value above, which leaves it in
  // place.
  fake.default_answer = Answer{0, 0};
  EXPECT_EQ(_SqlFree(0, fake.host()), 0);
  fake.default_answer = Answer{1, 5};
  EXPECT_EQ(_SqlSelect(0, 0, 0, 0, 0, fake.host()), 5) << "whatever the answer was";
}

}  // namespace
