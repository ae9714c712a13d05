// A session made anew after a crash serves the screen that the last render left, which the frame
// count counts: not the new session's blank one, which no render drew and no event announced.

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace serve_test {
namespace {

// pathview draws its path (LW 256-334) when run by hand; test_misbehaver crashes when W 0 is 1.
std::filesystem::path drawing_and_crashing_project() {
  const std::filesystem::path dir = std::filesystem::path(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") /
                                    ("serve-remade-screen-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "project.toml") << R"(
[project]
name = "remade"
[panel]
width = 120
height = 90
[[area]]
name = "LW"
elements = 1024
[[area]]
name = "W"
elements = 8
[macros.pathview]
plugin = "pathview.so"
id = "9e2c6a1f5b8d413781b8c6f2d8a7354a"
[macros.pathview.variables]
"1" = { area = "LW", first = 256, length = 35 }
"2" = { area = "LW", first = 300, length = 35 }
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{ on = "change", at = "W:0" }]
[macros.test_misbehaver.variables]
"mode" = { area = "W", first = 0, length = 1 }
"count" = { area = "W", first = 1, length = 1 }
)";
  return dir / "project.toml";
}

TEST(ServeRemadeSession, TheScreenServedIsTheLastRenderedOneAfterACrash) {
  ServeProcess server({drawing_and_crashing_project().string(), "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR});
  ASSERT_TRUE(server.started());
  auto api = server.client();
  // A path from (10, 10) to (100, 80): something on the screen that a blank one has not.
  ASSERT_EQ(post_json(*api, "/api/registers", R"({"set": "LW:256=10,100"})")->status, 200);
  ASSERT_EQ(post_json(*api, "/api/registers", R"({"set": "LW:300=10,80"})")->status, 200);
  ASSERT_EQ(post_json(*api, "/api/macros/pathview/run", "{}")->status, 200);
  const auto drawn = api->Get("/api/screen.png");
  ASSERT_TRUE(drawn);
  const auto before = nlohmann::json::parse(api->Get("/api/state")->body);

  const auto crash = post_json(*api, "/api/registers", R"({"set": "W:0=1"})");
  ASSERT_EQ(crash->status, 200) << crash->body;
  const auto after = nlohmann::json::parse(api->Get("/api/state")->body);
  ASSERT_EQ(after["counters"]["failed_runs"], 1) << after["failures"].dump();
  EXPECT_EQ(after["frame"], before["frame"]);
  const auto served = api->Get("/api/screen.png");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, drawn->body) << "the screen changed with no render";
}

}  // namespace
}  // namespace serve_test
