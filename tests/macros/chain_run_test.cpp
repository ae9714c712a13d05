// The chain macros' runs as a whole: the order of every request, the link-count search, the
// tail fill, the records sent, and the choices for a divisor of 0 and an empty "1" table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "chain_fixture.h"

namespace macro_tests {
namespace {

using test_support::Request;

class ChainMacroTest : public testing::TestWithParam<ChainMacro> {};

// Every "1" entry non-zero: 32 links, the full request list of one run.
TEST_P(ChainMacroTest, ThirtyTwoLinksMakeEveryRequestInOrder) {
  ChainRun run(GetParam());
  run.divisor(1);
  for (int k = 0; k < 32; ++k) run.length(k, 3);
  EXPECT_EQ(run.run(), 0);
  const std::vector<Step> steps = recorded_steps(run.fake);
  EXPECT_TRUE(same_steps(steps, expected_chain_run(GetParam(), 32)));

  // Links 2 to 32 rebuild their sums: 2 (i - 1) reads each, 992 in all.
  size_t angle_reads = 0;
  for (const Step& s : steps) {
    angle_reads += s.command == MACRO_CMD_GET_MEM && (s.variable == "3" || s.variable == "4");
  }
  EXPECT_EQ(angle_reads, GetParam().tilted_first_link ? 992u + 2u : 992u);
}

TEST_P(ChainMacroTest, SendsItsRecordsAsTheRuntimeExpects) {
  ChainRun run(GetParam());
  run.divisor(1);
  run.origin(7, 9);
  run.length(0, 40);
  run.length(4, 5);
  ASSERT_EQ(run.run(), 0);
  ASSERT_STREQ(run.plugin.macro_id(), GetParam().id);

  const std::vector<Request>& requests = run.fake.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().command, MACRO_CMD_CALL_MACRO);
  EXPECT_STREQ(requests.front().as<CallMacroParam>().target_id, kPathViewId);
  for (const Request& r : requests) {
    EXPECT_EQ(r.err, run.plugin.error_word()) << r.command << " names the plug-in's g_Errno";
  }
  expect_picture_requests(requests);
  EXPECT_EQ(run.canvas.drawn_count, 32);
  EXPECT_EQ(run.canvas.style.kind, MACRO_LINE_SOLID);
  EXPECT_EQ(run.canvas.style.size, 2);
  EXPECT_EQ(run.canvas.style.color, 0x07E0) << "green on the 5-6-5 panel";

  // Joints 0 to 33 and one zero word; the drawing is joints 0 to 31.
  const std::vector<uint16_t> xs = run.stored_x();
  EXPECT_EQ(xs[0], 7);
  EXPECT_EQ(xs[1], 47);
  EXPECT_EQ(xs[5], 52);
  EXPECT_EQ(xs[33], 52);
  EXPECT_EQ(xs[34], 0);
  EXPECT_EQ(run.stored_y(), all_joints_at(9));
  EXPECT_EQ(run.canvas.xs(), std::vector<uint16_t>(xs.begin(), xs.begin() + 32));
}

// A divisor of 0 scales every length to 0: the same requests as any run, a chain folded onto
// its origin, and (chainplot1) 0 and 0 in "8".
TEST_P(ChainMacroTest, DivisorZeroFoldsTheChainOntoItsOrigin) {
  std::vector<Step> with_divisor_one;
  {
    ChainRun run(GetParam());
    run.divisor(1);
    for (int k = 0; k < 6; ++k) run.length(k, 50 + k, 9);
    run.run();
    with_divisor_one = recorded_steps(run.fake);
  }
  ChainRun run(GetParam());
  run.divisor(0);
  run.origin(123, 456);
  for (int k = 0; k < 6; ++k) {
    run.length(k, 50 + k, 9);
    run.angle(k, 10 * k);
  }
  run.vars.set_dword("8", 1, 0xAAAA);
  run.vars.set_dword("8", 3, 0xBBBB);
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(same_steps(recorded_steps(run.fake), with_divisor_one));
  EXPECT_EQ(run.stored_x(), all_joints_at(123));
  EXPECT_EQ(run.stored_y(), all_joints_at(456));
  if (GetParam().tilted_first_link) {
    EXPECT_EQ(run.vars.dword("8", 1), 0u);
    EXPECT_EQ(run.vars.dword("8", 3), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothMacros, ChainMacroTest, testing::Values(kChainPlot1, kChainPlot2),
                         [](const testing::TestParamInfo<ChainMacro>& tested) {
                           return macro_label(tested.param);
                         });

// ---- The link count: the highest k whose "1" entry k - 1 is non-zero ----

struct LinkCountCase {
  const char* label;
  std::set<int> non_zero;  // "1" entries set to 10; all others 0
  int link_count;
};

void PrintTo(const LinkCountCase& c, std::ostream* out) { *out << c.label; }

class LinkCount : public testing::TestWithParam<std::tuple<ChainMacro, LinkCountCase>> {};

TEST_P(LinkCount, IsTheLastNonZeroEntryAndTheTailRepeatsItsJoint) {
  const ChainMacro& macro = std::get<0>(GetParam());
  const LinkCountCase& c = std::get<1>(GetParam());
  ChainRun run(macro);
  run.divisor(1);
  run.origin(0, 300);
  for (int k : c.non_zero) run.length(k, 10);
  run.run();
  EXPECT_TRUE(same_steps(recorded_steps(run.fake), expected_chain_run(macro, c.link_count)));

  // All angles 0: link i moves x by L(i - 1) up to the link count, then the tail holds still.
  std::vector<uint16_t> xs;
  uint16_t x = 0;
  for (int joint = 0; joint <= 33; ++joint) {
    xs.push_back(x);
    if (joint < c.link_count && c.non_zero.count(joint)) x += 10;
  }
  xs.push_back(0);
  EXPECT_EQ(run.stored_x(), xs);
  EXPECT_EQ(run.stored_y(), all_joints_at(300));
}

INSTANTIATE_TEST_SUITE_P(
    BothMacros, LinkCount,
    testing::Combine(testing::Values(kChainPlot1, kChainPlot2),
                     testing::Values(
                         // Nothing non-zero: one link (the first link is always computed).
                         LinkCountCase{"NoEntryGivesOneLink", {}, 1},
                         LinkCountCase{"OnlyEntry0", {0}, 1},
                         LinkCountCase{"GapsDoNotStopTheSearch", {0, 5}, 6},
                         LinkCountCase{"TwoGaps", {3, 7}, 8},
                         LinkCountCase{"OnlyTheLastEntry", {31}, 32},
                         LinkCountCase{"AllEntries",
                                       {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
                                       32})),
    [](const testing::TestParamInfo<std::tuple<ChainMacro, LinkCountCase>>& tested) {
      return macro_label(std::get<0>(tested.param)) + "_" + std::get<1>(tested.param).label;
    });

// With no non-zero "1" entry the chain keeps its first link, whose length then comes from "2"
// alone: the joints, the drawing and chainplot1's "8" agree.
TEST_P(ChainMacroTest, EmptyLengthTableKeepsTheFirstLink) {
  ChainRun run(GetParam());
  run.divisor(1);
  run.origin(40, 60);
  run.length(0, 0, 25);
  run.length(1, 0, 500);  // not a link: the count stays 1
  run.run();
  EXPECT_EQ(run.stored_x(), all_joints_at(65, 40));
  EXPECT_EQ(run.stored_y(), all_joints_at(60));
  if (GetParam().tilted_first_link) {
    EXPECT_EQ(run.vars.dword("8", 1), 25u);
  }
}

// Links inside a gap take their lengths from "2" alone; only "1" decides the count.
TEST(LinkCountGaps, LinksInAGapTakeTheirLengthFromTwo) {
  ChainRun run(kChainPlot2);
  run.divisor(1);
  run.length(0, 100);
  run.length(2, 0, 7);
  run.length(5, 20);
  run.length(6, 0, 1000);  // beyond the last non-zero "1" entry: not a link
  run.run();
  const std::vector<uint16_t> xs = run.stored_x();
  EXPECT_EQ(xs[1], 100);
  EXPECT_EQ(xs[2], 100) << "link 2 has no length";
  EXPECT_EQ(xs[3], 107) << "link 3 takes 7 from \"2\"";
  EXPECT_EQ(xs[5], 107);
  EXPECT_EQ(xs[6], 127);
  EXPECT_EQ(xs[7], 127) << "link count 6: the tail starts at joint 7";
}

}  // namespace
}  // namespace macro_tests
