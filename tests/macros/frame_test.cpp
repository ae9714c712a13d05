// Two real plug-ins loaded side by side, privately and globally: each reads only its own macroID
// and g_Errno, and g_Errno keeps the runtime's last code across runs.
#include <gtest/gtest.h>

#include "loaded_plugin.h"
#include "support/variable_table.h"

namespace macro_tests {
namespace {

constexpr const char kPairCopyId[] = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751";
constexpr const char kTableFillId[] = "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e";

struct LoadMode {
  const char* label;
  int flags;
};

void PrintTo(const LoadMode& c, std::ostream* out) { *out << c.label; }

class TwoPlugins : public testing::TestWithParam<LoadMode> {
 protected:
  // dlopen hands back the same instance of a library that is still loaded. A leftover plug-in
  // would bring its old g_Errno into a test that expects 0 at load, and one loaded globally would
  // stay global in the Local mode.
  void SetUp() override {
    ASSERT_FALSE(LoadedPlugin::is_loaded("paircopy"));
    ASSERT_FALSE(LoadedPlugin::is_loaded("tablefill"));
  }
};

TEST_P(TwoPlugins, EachNamesItsOwnMacroIdAndErrorWord) {
  LoadedPlugin tablefill("tablefill", GetParam().flags);
  LoadedPlugin paircopy("paircopy", GetParam().flags);
  ASSERT_TRUE(tablefill.ok()) << tablefill.error();
  ASSERT_TRUE(paircopy.ok()) << paircopy.error();
  EXPECT_STREQ(tablefill.macro_id(), kTableFillId);
  EXPECT_STREQ(paircopy.macro_id(), kPairCopyId);
  EXPECT_NE(tablefill.error_word(), paircopy.error_word());

  // The variable tables fail the test if a request names another owner.
  for (LoadedPlugin* plugin : {&paircopy, &tablefill}) {
    test_support::FakeHost fake;
    test_support::VariableTable vars(fake, plugin->macro_id());
    vars.set_word("2", 0, 1);
    vars.set_word("2", 1, 2);
    plugin->run(fake.host());
    ASSERT_FALSE(fake.requests().empty());
    for (const test_support::Request& r : fake.requests()) {
      // error_word() is looked up in the plug-in's own library, while r.err is the address its
      // code sent. If global loading bound paircopy's references to the g_Errno of tablefill,
      // which is loaded first, the two would differ here.
      EXPECT_EQ(r.err, plugin->error_word()) << r.command;
    }
  }
}

TEST_P(TwoPlugins, AFailedRequestSetsOnlyItsOwnErrorWord) {
  LoadedPlugin tablefill("tablefill", GetParam().flags);
  LoadedPlugin paircopy("paircopy", GetParam().flags);
  ASSERT_TRUE(tablefill.ok()) << tablefill.error();
  ASSERT_TRUE(paircopy.ok()) << paircopy.error();
  EXPECT_EQ(*paircopy.error_word(), 0) << "0 at load";
  EXPECT_EQ(paircopy.get_error(), 0);
  EXPECT_EQ(tablefill.get_error(), 0);

  {
    test_support::FakeHost fake;
    // The first memory read answers 0 with code 7, and that code has to outlast the rest of the
    // run.
    fake.queue(MACRO_CMD_GET_MEM, {0, 7});
    paircopy.run(fake.host());
  }
  EXPECT_EQ(paircopy.get_error(), 7);
  EXPECT_EQ(*paircopy.error_word(), 7);
  EXPECT_EQ(tablefill.get_error(), 0);

  {
    test_support::FakeHost fake;
    fake.queue(MACRO_CMD_SET_MEM, {0, 12});
    tablefill.run(fake.host());
  }
  EXPECT_EQ(tablefill.get_error(), 12);
  EXPECT_EQ(paircopy.get_error(), 7);

  // A later run whose requests all succeed without writing the error word keeps the code.
  {
    test_support::FakeHost fake;
    test_support::VariableTable vars(fake, kPairCopyId);
    paircopy.run(fake.host());
    // The two reads prove that the run made its requests, so a 7 that is still there was kept, not
    // left by a run that did nothing.
    EXPECT_EQ(fake.count(MACRO_CMD_GET_MEM), 2u);
  }
  EXPECT_EQ(paircopy.get_error(), 7);
}

// Both plug-ins define macroID and g_Errno. RTLD_GLOBAL offers the first one's definitions to the
// second, the case where names could clash; RTLD_LOCAL keeps them apart.
INSTANTIATE_TEST_SUITE_P(LoadModes, TwoPlugins,
                         testing::Values(LoadMode{"Local", RTLD_NOW | RTLD_LOCAL},
                                         LoadMode{"Global", RTLD_NOW | RTLD_GLOBAL}),
                         [](const testing::TestParamInfo<LoadMode>& tested) {
                           return tested.param.label;
                         });

}  // namespace
}  // namespace macro_tests
