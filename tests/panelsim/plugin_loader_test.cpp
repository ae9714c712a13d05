// Loading plug-ins: the checks on macroID and the entry point.
#include <gtest/gtest.h>

#include "panelsim/plugins/plugin_loader.h"

namespace {

using panelsim::PluginError;
using panelsim::PluginLoader;

// The name carries no suffix: "paircopy" becomes MACRO_PLUGIN_DIR/paircopy.so.
std::string plugin(const std::string& name) { return std::string(MACRO_PLUGIN_DIR) + "/" + name + ".so"; }

// Returns the refusal's text, or "" when the plug-in loads. Searching "" for a non-empty text
// gives npos, so a plug-in accepted by mistake fails the callers' EXPECT_NE.
std::string load_error(PluginLoader& loader, const std::string& name, const std::string& id) {
  try {
    loader.load(name, plugin(name), id);
  } catch (const PluginError& error) {
    return error.what();
  }
  return "";
}

TEST(PluginLoader, FindsIdErrorWordAndEntryPoint) {
  PluginLoader loader;
  // Everything read through main is checked before the second load, so the test does not depend on
  // the reference staying valid after it.
  const auto& main = loader.load("paircopy", plugin("paircopy"), "d3f8b0a6c1e5497e9a6b0c3f9d2e8751");
  EXPECT_STREQ(main.id, "d3f8b0a6c1e5497e9a6b0c3f9d2e8751");
  EXPECT_NE(main.main_entry, nullptr);
  EXPECT_EQ(main.sub_entry, nullptr);
  // ASSERT ends the test here on a null pointer, which the next line would dereference.
  ASSERT_NE(main.error_word, nullptr);
  EXPECT_EQ(*main.error_word, 0);
  const auto& sub = loader.load("substub", plugin("substub"), "f06b3d9a2c7e4148b9d0f6a3e1c7b925");
  EXPECT_EQ(sub.main_entry, nullptr);
  EXPECT_NE(sub.sub_entry, nullptr);
}

TEST(PluginLoader, RefusesBadPlugins) {
  struct Case {
    const char* name;
    const char* expected_id;
    const char* message;
  };
  // test_badid is given the lower-case spelling of its own macroID, so the two differ in letter
  // case alone. paircopy is a sound plug-in given an ID that is not its own.
  const Case cases[] = {
      {"test_badid", "4b7f0c2e9d3a46b8ae0f7a2c4d9b613e", "is not a lower-case hex digit"},
      {"test_noentry", "0b1c2d3e4f5a4b6c8d7e8f9a0b1c2d3e", "exports neither _macro_main nor _macro_sub"},
      {"paircopy", "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e", "differs from the project file's"},
      {"no_such_plugin", "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e", "cannot load the plug-in"},
  };
  for (const Case& c : cases) {
    // A new loader for each row keeps IDs registered by one case from affecting the next.
    PluginLoader loader;
    EXPECT_NE(load_error(loader, c.name, c.expected_id).find(c.message), std::string::npos) << c.name;
  }
}

TEST(PluginLoader, RefusesTheSameIdTwice) {
  PluginLoader loader;
  // Called directly, not through load_error, so that a refusal of the first load fails the test
  // instead of passing unnoticed.
  loader.load("paircopy", plugin("paircopy"), "d3f8b0a6c1e5497e9a6b0c3f9d2e8751");
  EXPECT_NE(load_error(loader, "paircopy", "d3f8b0a6c1e5497e9a6b0c3f9d2e8751").find("already carried by macro 'paircopy'"),
            std::string::npos);
}

}  // namespace
