// The chain macros' link arithmetic, seen in what they store and draw.
#include <gtest/gtest.h>

#include "chain_fixture.h"

namespace macro_tests {
namespace {

// ---- chainplot1's first link: tilted by A(0), 0 to 255 px per axis, reported in "8" ----

struct FirstLinkCase {
  const char* label;
  uint32_t angle_one, angle_two;    // "3"[0], "4"[0]
  uint32_t length_one, length_two;  // "1"[0], "2"[0]
  uint16_t divisor;
  uint32_t dx, dy;
};

void PrintTo(const FirstLinkCase& c, std::ostream* out) { *out << c.label; }

class TiltedFirstLink : public testing::TestWithParam<FirstLinkCase> {};

TEST_P(TiltedFirstLink, ReportsAndAddsTheDisplacement) {
  const FirstLinkCase& c = GetParam();
  ChainRun run(kChainPlot1);
  run.divisor(c.divisor);
  run.origin(100, 50);
  run.angle(0, c.angle_one, c.angle_two);
  run.length(0, c.length_one, c.length_two);
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.vars.dword("8", 1), c.dx);
  EXPECT_EQ(run.vars.dword("8", 3), c.dy);
  EXPECT_EQ(run.x(1), 100 + c.dx);
  EXPECT_EQ(run.y(1), 50 + c.dy) << "the first link's y grows with the sine";
}

INSTANTIATE_TEST_SUITE_P(
    ChainPlot1, TiltedFirstLink,
    testing::Values(
        // 3.1415 and the float rounding put sin just under one half.
        FirstLinkCase{"At30Degrees", 30, 0, 100, 0, 1, 86, 49},
        // cos is slightly positive, sin just under 1; the angle is split over "3" and "4".
        FirstLinkCase{"At90Degrees", 60, 30, 300, 0, 3, 0, 99},
        // cos is negative (held to 0), sin too small to reach 1 even at 255.
        FirstLinkCase{"At180Degrees", 180, 0, 255, 0, 1, 0, 0},
        FirstLinkCase{"NegativeSineHeldToZero", static_cast<uint32_t>(-30), 0, 100, 0, 1, 86, 0},
        // 600 / 2 = 300, of which the low 8 bits count: 44.
        FirstLinkCase{"LengthOf300Keeps44", 0, 0, 600, 0, 2, 44, 0},
        FirstLinkCase{"TableSumsWrap", 0xFFFFFFFFu, 31, 0xFFFFFFFFu, 101, 1, 86, 49},
        FirstLinkCase{"DivisionTruncates", 0, 0, 299, 0, 3, 99, 0},
        FirstLinkCase{"DivisorZeroGivesNoLength", 30, 0, 70000, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<FirstLinkCase>& tested) { return tested.param.label; });

// ---- chainplot2's first link: horizontal, the low 16 bits of L(0) / D ----

struct FlatCase {
  const char* label;
  uint32_t length_one, length_two;
  uint16_t divisor;
  uint16_t x1;  // from an origin x of 10
};

void PrintTo(const FlatCase& c, std::ostream* out) { *out << c.label; }

class FlatFirstLink : public testing::TestWithParam<FlatCase> {};

TEST_P(FlatFirstLink, MovesOnlyX) {
  const FlatCase& c = GetParam();
  ChainRun run(kChainPlot2);
  run.divisor(c.divisor);
  run.origin(10, 321);
  run.angle(0, 45);  // no angle takes part in the first link
  run.length(0, c.length_one, c.length_two);
  run.run();
  EXPECT_EQ(run.x(1), c.x1);
  EXPECT_EQ(run.y(1), 321);
  EXPECT_FALSE(run.vars.written("8"));
}

INSTANTIATE_TEST_SUITE_P(
    ChainPlot2, FlatFirstLink,
    testing::Values(FlatCase{"Length100", 100, 0, 1, 110},
                    FlatCase{"Length70000WrapsTo4464", 70000, 0, 1, 10 + 4464},
                    FlatCase{"ScaledBeforeTheWrap", 140000, 0, 2, 10 + 4464},
                    FlatCase{"TableSumsWrap", 0xFFFFFFFFu, 11, 1, 20},
                    FlatCase{"DivisorZeroGivesNoLength", 100, 0, 0, 10}),
    [](const testing::TestParamInfo<FlatCase>& tested) { return tested.param.label; });

// ---- Link 2: signed length, angle sum, y shrinking with the sine ----

struct LaterLinkCase {
  const char* label;
  uint32_t angle_one, angle_two;  // the one angle entry that link 2 sums
  uint32_t length;                // "1"[2]
  uint16_t divisor;
  int32_t dx, dy;                 // joint 2 = joint 1 + (dx, -dy), modulo 2^16
};

void PrintTo(const LaterLinkCase& c, std::ostream* out) { *out << c.label; }

class LaterLink : public testing::TestWithParam<std::tuple<ChainMacro, LaterLinkCase>> {};

TEST_P(LaterLink, MovesByTheTruncatedProducts) {
  const ChainMacro& macro = std::get<0>(GetParam());
  const LaterLinkCase& c = std::get<1>(GetParam());
  ChainRun run(macro);
  run.divisor(c.divisor);
  run.origin(1000, 1000);
  // Link 2 sums A(1) in chainplot1 and A(0) in chainplot2; the first link has no length.
  run.angle(macro.tilted_first_link ? 1 : 0, c.angle_one, c.angle_two);
  run.length(1, c.length);
  run.run();
  EXPECT_EQ(run.x(1), 1000);
  EXPECT_EQ(run.y(1), 1000);
  EXPECT_EQ(run.x(2), static_cast<uint16_t>(1000 + c.dx));
  EXPECT_EQ(run.y(2), static_cast<uint16_t>(1000 - c.dy));
}

INSTANTIATE_TEST_SUITE_P(
    BothMacros, LaterLink,
    testing::Combine(
        testing::Values(kChainPlot1, kChainPlot2),
        testing::Values(
            LaterLinkCase{"At90MovesYUp99", 90, 0, 100, 1, 0, 99},
            LaterLinkCase{"AtMinus90MovesYDown99", static_cast<uint32_t>(-90), 0, 100, 1, 0, -99},
            LaterLinkCase{"At180MovesXBack99", 180, 0, 100, 1, -99, 0},
            LaterLinkCase{"At30Scaled", 30, 0, 200, 2, 86, 49},
            LaterLinkCase{"AngleSumWraps", 0xFFFFFFFFu, 91, 100, 1, 0, 99},
            // A scaled length of 2^31 or more is negative and reverses the link.
            LaterLinkCase{"LengthAbove2To31Reverses", 0, 0, 0xFFFFFF9Cu, 1, -100, 0},
            // Just under 2^31 rounds to 2^31 as a float; the product wraps to -2^31, 0 mod 2^16.
            LaterLinkCase{"ProductOf2To31Wraps", 0, 0, 0x7FFFFFFFu, 1, 0, 0},
            LaterLinkCase{"DivisorZeroGivesNoLength", 30, 0, 70000, 0, 0, 0},
            // Lengths this large show the last bits of the conversion: leaving out the float
            // rounding of the radians moves both products.
            LaterLinkCase{"LargeLengthShowsEveryRounding", 4, 0, 0x40000000u, 1, 1071126396,
                          74898240},
            // The length goes through float: 2^30 + 1 becomes 2^30.
            LaterLinkCase{"LengthRoundsToFloat", 0, 0, 0x40000001u, 1, 0x40000000, 0},
            // So does the angle sum: 16777219 becomes 16777220.
            LaterLinkCase{"AngleRoundsToFloat", 16777219, 0, 100, 1, 99, 9})),
    [](const testing::TestParamInfo<std::tuple<ChainMacro, LaterLinkCase>>& tested) {
      return macro_label(std::get<0>(tested.param)) + "_" + std::get<1>(tested.param).label;
    });

// Link i sums A(1)..A(i-1) in chainplot1 and A(0)..A(i-2) in chainplot2, anew for every link.
TEST(AngleSums, EachMacroSumsItsOwnEntries) {
  for (const ChainMacro& macro : {kChainPlot1, kChainPlot2}) {
    SCOPED_TRACE(macro.name);
    ChainRun run(macro);
    run.divisor(1);
    run.origin(500, 500);
    // The entries that take part are 30 and 60; the others would spoil any sum they entered.
    const int first = macro.tilted_first_link ? 1 : 0;
    if (macro.tilted_first_link) run.angle(0, 1000);
    run.angle(first, 30);
    run.angle(first + 1, 60);
    run.angle(first + 2, 7777);
    run.length(1, 100);
    run.length(2, 100);
    run.run();
    EXPECT_EQ(run.x(2), 500 + 86);
    EXPECT_EQ(run.y(2), 500 - 49);
    EXPECT_EQ(run.x(3), 500 + 86 + 0);
    EXPECT_EQ(run.y(3), 500 - 49 - 99);
  }
}

// Coordinates wrap modulo 2^16 and go bit for bit into the points and into "5" and "6".
TEST(Coordinates, OriginsOf0x8000AndMoreGoBitForBit) {
  ChainRun run(kChainPlot1);
  run.divisor(1);
  run.origin(0x8000, 0xFFF0);
  run.angle(0, 30);
  run.length(0, 100);
  run.angle(1, 90);
  run.length(1, 100);
  run.run();
  const std::vector<uint16_t> xs = run.stored_x();
  const std::vector<uint16_t> ys = run.stored_y();
  EXPECT_EQ(xs[0], 0x8000);
  EXPECT_EQ(ys[0], 0xFFF0);
  EXPECT_EQ(xs[1], 0x8000 + 86);
  EXPECT_EQ(ys[1], 0x0021) << "0xFFF0 + 49 wraps";
  EXPECT_EQ(xs[2], 0x8000 + 86);
  EXPECT_EQ(ys[2], 0xFFBE) << "0x21 - 99 wraps";
  ASSERT_EQ(run.canvas.points.size(), 32u);
  EXPECT_EQ(run.canvas.xs(), std::vector<uint16_t>(xs.begin(), xs.begin() + 32));
  EXPECT_EQ(run.canvas.ys(), std::vector<uint16_t>(ys.begin(), ys.begin() + 32));
}

}  // namespace
}  // namespace macro_tests
