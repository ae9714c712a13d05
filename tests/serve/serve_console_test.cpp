// The session's console when nobody reads stdout: serve goes on serving, and says what it dropped.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace serve_test {
namespace {

std::filesystem::path chatter_project() {
  const std::filesystem::path dir =
      std::filesystem::path(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") / "serve-console-chatter";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Each run of test_chatter prints "arg" debug lines of about 1 kB; a run that waits for stdout
  // passes its time limit.
  std::ofstream(dir / "project.toml") << R"(
[project]
name = "chatter"
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[run]
timeout = 2
[[area]]
name = "W"
elements = 4
[macros.test_chatter]
id = "f23cad944f654167bfda95db56d46702"
)";
  return dir / "project.toml";
}

// A harness that reads only the URL's line, then nothing until the end: about 1 MB of debug lines
// later every run still returned at once, and at the end stdout says how much was dropped, then
// the summary.
TEST(ServeConsole, ASessionNobodyReadsGoesOnAndSaysWhatItDropped) {
  ServeProcess server({chatter_project().string(), "--port", "0"});
  ASSERT_TRUE(server.started());
  auto api = server.client();
  for (int run = 0; run < 10; ++run) {
    const auto res = post_json(*api, "/api/macros/test_chatter/run", R"({"arg": 100})");
    ASSERT_TRUE(res) << "run " << run;
    ASSERT_EQ(res->status, 200) << res->body;
    const auto record = nlohmann::json::parse(res->body);
    EXPECT_EQ(record["outcome"], "returned") << "run " << run << ": " << res->body;
    EXPECT_LT(record["duration_ms"].get<int64_t>(), 1000) << "run " << run;
  }
  EXPECT_EQ(server.terminate(), 0);
  const std::string& out = server.rest_of_output();
  const size_t dropped = out.find(" of the console were dropped: stdout was not read fast enough\n");
  EXPECT_NE(dropped, std::string::npos) << out.substr(0, 2000);
  const size_t summary = out.find("panelsim: ran the project's triggers for");
  EXPECT_NE(summary, std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  EXPECT_LT(dropped, summary);
  EXPECT_NE(out.find("debug test_chatter: abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

}  // namespace
}  // namespace serve_test
