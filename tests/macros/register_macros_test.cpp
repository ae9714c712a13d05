// paircopy, tablefill and substub: their word reads and writes, in order, with the wrap of
// 16-bit arithmetic.
#include <gtest/gtest.h>

#include "loaded_plugin.h"
#include "request_steps.h"
#include "support/variable_table.h"

namespace macro_tests {
namespace {

constexpr const char kPairCopyId[] = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751";
constexpr const char kTableFillId[] = "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e";

// ---- paircopy ----

struct PairCase {
  const char* label;
  uint16_t first, second;
  bool copies;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// label instead of dumping the struct's bytes.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.label; }

class PairCopy : public testing::TestWithParam<PairCase> {};

// A zero in either word ends the run after the reads. Both reads are expected even when the first
// already gives zero, so a macro that skipped the second one would fail here.
TEST_P(PairCopy, CopiesThePairTwiceOnlyWhenBothAreNonZero) {
  const PairCase& c = GetParam();
  test_support::FakeHost fake;
  test_support::VariableTable vars(fake, kPairCopyId);
  vars.set_word("2", 0, c.first);
  vars.set_word("2", 1, c.second);
  // Words 0 to 3 show whether the copy took place; 4 and 5 lie past its end and must keep the
  // filler in either case.
  for (int i = 0; i < 6; ++i) vars.set_word("1", i, 0x5A5A);
  LoadedPlugin plugin("paircopy");
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  EXPECT_EQ(plugin.run(fake.host()), 0);

  Steps expected;
  expected.get_word("2", 0).get_word("2", 1);
  if (c.copies) expected.set_word("1", 0).set_word("1", 1).set_word("1", 2).set_word("1", 3);
  EXPECT_TRUE(same_steps(recorded_steps(fake), expected.steps()));
  const std::vector<uint16_t> untouched(4, 0x5A5A);
  const std::vector<uint16_t> copied = {c.first, c.second, c.first, c.second};
  EXPECT_EQ(vars.words("1", 0, 4), c.copies ? copied : untouched);
  EXPECT_EQ(vars.words("1", 4, 2), std::vector<uint16_t>(2, 0x5A5A));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PairCopy,
    testing::Values(PairCase{"SecondZero", 0x1234, 0, false}, PairCase{"FirstZero", 0, 0x1234, false},
                    PairCase{"BothZero", 0, 0, false},
                    PairCase{"HighBitsUnchanged", 0x8000, 0xFFFF, true},
                    PairCase{"Plain", 1, 2, true}),
    [](const testing::TestParamInfo<PairCase>& tested) { return tested.param.label; });

// ---- tablefill ----

std::vector<Step> tablefill_run() {
  Steps s;
  // A round is four builder calls of two requests each, so the eight rounds give 64 requests.
  for (int i = 0; i < 8; ++i) s.get_word("3", 0).set_word("1", i).get_word("3", 0).set_word("2", i);
  return s.steps();
}

struct FillCase {
  const char* label;
  uint16_t base;
  std::vector<uint16_t> one, two;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.label; }

class TableFill : public testing::TestWithParam<FillCase> {};

// With base b, "1"[i] must become b + i + 1 and "2"[i] must become 2 * b, both cut to 16 bits. For
// 0xFFFF, "1"[0] is 0x10000 cut to 0, and each word of "2" is 0x1FFFE cut to 0xFFFE.
TEST_P(TableFill, FillsBothTablesModulo2To16) {
  const FillCase& c = GetParam();
  test_support::FakeHost fake;
  test_support::VariableTable vars(fake, kTableFillId);
  vars.set_word("3", 0, c.base);
  // A guard one word past the table of eight, checked at the end of the test.
  vars.set_word("1", 8, 0x5A5A);
  LoadedPlugin plugin("tablefill");
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  EXPECT_EQ(plugin.run(fake.host()), 0);
  EXPECT_TRUE(same_steps(recorded_steps(fake), tablefill_run()));
  EXPECT_EQ(vars.words("1", 0, 8), c.one);
  EXPECT_EQ(vars.words("2", 0, 8), c.two);
  EXPECT_EQ(vars.word("1", 8), 0x5A5A);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, TableFill,
    testing::Values(
        FillCase{"Zero", 0, {1, 2, 3, 4, 5, 6, 7, 8}, std::vector<uint16_t>(8, 0)},
        FillCase{"AllOnesWraps", 0xFFFF, {0, 1, 2, 3, 4, 5, 6, 7}, std::vector<uint16_t>(8, 0xFFFE)},
        FillCase{"HighBit", 0x8000, {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008},
                 std::vector<uint16_t>(8, 0)}),
    [](const testing::TestParamInfo<FillCase>& tested) { return tested.param.label; });

// "3" is read afresh before each write: each write uses the read just before it.
TEST(TableFillReads, EachWriteUsesTheReadJustBeforeIt) {
  test_support::FakeHost fake;
  test_support::VariableTable vars(fake, kTableFillId);
  uint16_t next = 100;
  // The hook stores a new value ahead of each read of "3", so a macro that kept its first read for
  // later writes would give different tables.
  vars.before_read = [&](const std::string& name, int32_t) {
    if (name == "3") vars.set_word("3", 0, next++);
  };
  LoadedPlugin plugin("tablefill");
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  plugin.run(fake.host());
  // Reads 100, 101, ... alternate between the write of "1"[i] and the write of "2"[i].
  for (int i = 0; i < 8; ++i) {
    // For i = 3 the two reads give 106 and 107, so "1"[3] is 106 + 3 + 1 = 110 and "2"[3] is 2 *
    // 107 = 214.
    EXPECT_EQ(vars.word("1", i), 100 + 2 * i + i + 1) << i;
    EXPECT_EQ(vars.word("2", i), 2 * (101 + 2 * i)) << i;
  }
}

// ---- substub ----

TEST(SubStub, MakesNoRequestAndReturnsZero) {
  LoadedPlugin plugin("substub");
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  // A sub-macro exports no main entry, so run() must not be called on this plug-in; run_sub() is
  // the way in.
  ASSERT_EQ(plugin.symbol("_macro_main"), nullptr);
  ASSERT_STREQ(plugin.macro_id(), "f06b3d9a2c7e4148b9d0f6a3e1c7b925");
  // Zero, both signs and the two ends of int16_t. The host is made anew for each, so a recorded
  // request belongs to the argument named in the failure.
  for (int16_t arg : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{0x7FFF}, int16_t{-0x8000}}) {
    test_support::FakeHost fake;
    EXPECT_EQ(plugin.run_sub(fake.host(), arg), 0) << arg;
    EXPECT_TRUE(fake.requests().empty()) << arg;
  }
}

}  // namespace
}  // namespace macro_tests
