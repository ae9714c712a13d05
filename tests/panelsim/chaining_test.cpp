// "CallMacro": the target runs before the answer, unknown targets fail, runaway recursion stops
// at the depth limit with an error code.
#include <gtest/gtest.h>

#include "macro_runtime/service_records.h"
#include "panelsim/services/chaining.h"
#include "panelsim/errors/error_codes.h"
#include "sim_fixture.h"

namespace {

using panelsim_test::kRecursor;
using panelsim_test::Sim;

TEST(Chaining, RunawayRecursionStopsAtTheDepthLimit) {
  Sim s(panelsim_test::small_project(kRecursor));
  EXPECT_EQ(s.sim->run("test_recursor"), 0);
  const uint32_t runs = panelsim::kMaxCallDepth + 1;  // the top-level run and 16 nested ones
  EXPECT_EQ(s.element("W", 10), runs);
  EXPECT_EQ(s.element("W", 11), runs);                // the deepest run's call failed...
  EXPECT_EQ(s.element("W", 12), static_cast<uint32_t>(panelsim::kCallDepth));  // ...with this code
  EXPECT_EQ(s.sim->dispatcher().depth(), 0);
  // The limit counts nesting, not calls: a second top-level run gets as deep again.
  s.sim->registers().find("W")->bytes.assign(128, 0);
  s.sim->run("test_recursor");
  EXPECT_EQ(s.element("W", 10), runs);
}

TEST(Chaining, TargetRunsBeforeTheAnswerAndUnknownIdsFail) {
  Sim s(panelsim_test::small_project(R"(
[macros.tablefill]
id = "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e"
[macros.tablefill.variables]
"1" = { area = "W", first = 30, length = 8 }
"2" = { area = "W", first = 40, length = 8 }
"3" = { area = "W", first = 50, length = 1 }
)"));
  s.sim->registers().find("W")->bytes[100] = 5;  // W 50 = 5
  const char target[] = "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e";  // a copy: found by its text
  CallMacroParam call{target};
  int32_t err = 0;
  EXPECT_EQ(s.call("CallMacro", &call, &err), 1);
  EXPECT_EQ(s.element("W", 30), 6u);
  EXPECT_EQ(s.element("W", 47), 10u);
  CallMacroParam unknown{"0123456789ab4def8123456789abcdef"};
  EXPECT_EQ(s.call("CallMacro", &unknown, &err), 0);
  EXPECT_EQ(err, panelsim::kUnknownMacro);
}

}  // namespace
