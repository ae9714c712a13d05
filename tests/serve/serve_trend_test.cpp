// GET /api/trend: a watched element's samples, from the watch on, oldest first; an element that
// nobody watched has none; and the route's errors.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace serve_test {
namespace {

class ServeTrend : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  // EXPECT is used because ASSERT cannot return from a function with a result; hence the explicit
  // null when no answer came. A wrong status is recorded, and the body is parsed all the same.
  nlohmann::json get(const std::string& path, int status = 200) {
    const auto res = api->Get(path.c_str());
    EXPECT_TRUE(res) << path;
    if (!res) return nullptr;
    EXPECT_EQ(res->status, status) << path << ": " << res->body;
    return nlohmann::json::parse(res->body);
  }
  // Declared before api, whose initializer needs the port and token, and destroyed after it.
  ServeProcess server{{DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR}};
  std::unique_ptr<httplib::Client> api = server.client();
};

TEST_F(ServeTrend, AWatchedElementIsSampledAtEachChangeAndAnUnwatchedOneNot) {
  get("/api/registers?area=LW&index=700&count=2");  // the watch: paircopy copies LW 704 to LW 700
  // The repeated 22 tells sampling at changes from sampling at writes, which would give five
  // values instead of four.
  for (const char* value : {"11", "22", "22", "33"}) {
    const auto res = post_json(*api, "/api/registers", std::string(R"({"set": "LW:704=)") + value + R"("})");
    ASSERT_EQ(res->status, 200) << res->body;
  }
  const nlohmann::json trend = get("/api/trend?area=LW&index=700");
  EXPECT_EQ(trend["area"], "LW");
  EXPECT_EQ(trend["window_ms"], 600000);
  std::vector<int64_t> values;
  int64_t last_time = -1;
  for (const auto& sample : trend["samples"]) {
    values.push_back(sample[1].get<int64_t>());
    // Equal times are allowed, since two changes may fall in the same millisecond.
    EXPECT_GE(sample[0].get<int64_t>(), last_time) << trend.dump();
    last_time = sample[0].get<int64_t>();
  }
  // The value at the watch, then each change (the second 22 changed nothing).
  EXPECT_EQ(values, (std::vector<int64_t>{0, 11, 22, 33})) << trend.dump();
  // Sample 1 is the value 11, the first change after the watch began, so recording cannot have
  // started later than it.
  EXPECT_LE(trend["recorded_since_ms"].get<int64_t>(), trend["samples"][1][0].get<int64_t>());
  EXPECT_LE(last_time, trend["time_ms"].get<int64_t>());

  // Element 900 lies outside the two elements read above, so no watch was set on it.
  const nlohmann::json unwatched = get("/api/trend?area=LW&index=900");
  EXPECT_TRUE(unwatched["recorded_since_ms"].is_null()) << unwatched.dump();
  EXPECT_TRUE(unwatched["samples"].empty());
}

TEST_F(ServeTrend, AWrongAreaOrIndexIsRefusedWithItsField) {
  struct Refused {
    const char* path;
    const char* field;
    const char* says;
  };
  // LW has 1024 elements, so 1024 is the first index past its end. Only a part of each message is
  // compared, but the field must match exactly.
  for (const Refused& refused : {
           Refused{"/api/trend?index=1", "area", "name the area"},
           Refused{"/api/trend?area=LX&index=1", "area", "did you mean 'LW'"},
           Refused{"/api/trend?area=LW&index=1024", "index", "elements 0-1023"},
           Refused{"/api/trend?area=LW&index=-1", "index", "whole number"},
       }) {
    const nlohmann::json error = get(refused.path, 400);
    EXPECT_EQ(error["field"], refused.field) << refused.path;
    EXPECT_NE(error["error"].get<std::string>().find(refused.says), std::string::npos) << error.dump();
  }
}

}  // namespace
}  // namespace serve_test
