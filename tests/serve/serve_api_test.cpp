// The JSON API of `panelsim serve` on the demo project: the page, the state, the token and Origin
// rules, the errors, a write, a run by hand and the screen it leaves.

#include <png.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"
#include "support/cli_runner.h"

namespace serve_test {
namespace {

// A `panelsim serve` process is started for the demo project and asked over HTTP, and its JSON,
// status codes and PNG are checked from outside. The fixture starts a new one for each test, so
// registers written or macros run in one test do not reach the next. Port 0 lets the system pick a
// free port, which is why a test that needs the number asks the server for it. Within a test the
// order counts: a write comes before its read, and the run by hand before the screen and the
// request list that show it.
std::vector<std::string> demo_arguments() { return {DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR}; }

// `server` must stay declared before `api`, whose initialiser uses it. Both are built before SetUp
// runs, and its fatal assertion keeps a test body from going on with a server that did not start.
class ServeApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  ServeProcess server{demo_arguments()};
  std::unique_ptr<httplib::Client> api = server.client();
};

TEST_F(ServeApiTest, ThePageNeedsNoTokenAndTheStateDescribesTheProject) {
  auto plain = server.client(false);
  for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
           {"/", "text/html"}, {"/app.js", "text/javascript"}, {"/app.css", "text/css"}}) {
    const auto res = plain->Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(type, 0), 0u) << path;
    EXPECT_FALSE(res->body.empty()) << path;
  }

  const auto res = api->Get("/api/state");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto state = nlohmann::json::parse(res->body);
  EXPECT_EQ(state["project"]["name"], "demo");
  EXPECT_EQ(state["project"]["width"], 800);
  EXPECT_EQ(state["project"]["height"], 600);
  EXPECT_EQ(state["areas"][0], (nlohmann::json{{"name", "LW"}, {"element_size", 2}, {"elements", 1024},
                                               {"word_order", "little"}, {"dword_order", "little"},
                                               {"float_order", "little"}}));
  nlohmann::json chainplot1;
  for (const auto& macro : state["macros"]) {
    if (macro["name"] == "chainplot1") chainplot1 = macro;
  }
  EXPECT_EQ(chainplot1["kind"], "main");
  EXPECT_EQ(chainplot1["triggers"], nlohmann::json::array({"rising LW:800.0"}));
  // tablefill's start trigger ran before the first request could be answered.
  bool tablefill_ran = false;
  for (const auto& run : state["runs"]) tablefill_ran = tablefill_ran || run["macro"] == "tablefill";
  EXPECT_TRUE(tablefill_ran);
  EXPECT_TRUE(state["summary"]["text"].get<std::string>().find("tablefill") != std::string::npos);
}

TEST_F(ServeApiTest, TheApiNeedsTheTokenAndAPostItsOwnOrigin) {
  // Built at run time because the port is part of an origin: the same host with port 1 is refused
  // below.
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* what;
    // Whether the client brings the token by itself. The rows that put it in the query or send a
    // wrong one leave this false, so that nothing else lets them in.
    bool token;
    std::string query;
    httplib::Headers headers;
    bool post;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", false, "", {}, false, 403},
      {"a wrong token", false, "", {{"X-Panel-Token", std::string(32, '0')}}, false, 403},
      {"the token in the query", false, "?token=" + server.token(), {}, false, 200},
      {"a post without the token", false, "", {}, true, 403},
      {"a post from a foreign origin", true, "", {{"Origin", "http://evil.example"}}, true, 403},
      {"a post from another port", true, "", {{"Origin", "http://127.0.0.1:1"}}, true, 403},
      {"a post from its own origin", true, "", {{"Origin", own}}, true, 200},
      {"a post without an origin", true, "", {}, true, 200},
  };
  for (const Case& c : cases) {
    auto client = server.client(c.token);
    // The query and the headers go with either method, so a row differs from its neighbours just
    // in what its name says. A post that is let in really writes LW 900.
    const auto res = c.post ? post_json(*client, "/api/registers" + c.query, R"({"set": "LW:900=7"})", c.headers)
                            : client->Get(("/api/summary" + c.query).c_str(), c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    if (c.status == 403) {
      const auto error = nlohmann::json::parse(res->body);
      EXPECT_FALSE(error["error"].get<std::string>().empty()) << c.what;
      // The key must be there even though no field of the request is to blame.
      EXPECT_TRUE(error.contains("field")) << c.what;
    }
  }
}

TEST_F(ServeApiTest, AWriteIsStoredAndReadBack) {
  auto res = post_json(*api, "/api/registers", R"({"set": "LW:900=1,0x2A,65535"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"written", "LW:900=1,0x2A,65535"}}));
  res = api->Get("/api/registers?area=LW&index=900&count=3");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const auto read = nlohmann::json::parse(res->body);
  EXPECT_EQ(read["area"], "LW");
  EXPECT_EQ(read["element_size"], 2);
  ASSERT_EQ(read["values"].size(), 3u);
  EXPECT_EQ(read["values"][1], (nlohmann::json{{"index", 901}, {"value", 42}, {"hex", "0x002A"}, {"float", nullptr}, {"bytes", "2A00"},
                                           {"quality", {{"source", "local"}, {"fresh", true}}}}));
  EXPECT_EQ(read["values"][2]["value"], 65535);
}

// Each bad request: its answer's status, the field named, and a part of the message.
TEST_F(ServeApiTest, BadRequestsGetTheOneErrorForm) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
    std::string field;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"POST", "/api/registers", "{\"set\": ", 400, "", "no JSON"},
      {"POST", "/api/registers", "[1, 2]", 400, "", "JSON object"},
      {"POST", "/api/registers", "{}", 400, "set", "needs \"set\""},
      {"POST", "/api/registers", R"({"set": 5})", 400, "set", "must be a string"},
      {"POST", "/api/registers", R"({"set": "LW:5000=1"})", 400, "set", "past the end of area 'LW'"},
      {"POST", "/api/registers", R"({"set": "QW:1=1"})", 400, "set", "no area \"QW\""},
      {"POST", "/api/registers", std::string(70 * 1024, ' '), 413, "", "too large"},
      {"POST", "/api/macros/chainplot/run", "{}", 404, "macro", "chainplot1"},
      {"POST", "/api/macros/substub/run", R"({"arg": 40000})", 400, "arg", "-32768"},
      {"POST", "/api/macros/substub/run", R"({"arg": -40000})", 400, "arg", "-32768"},
      // Unsigned JSON integers, which a conversion would wrap round to -1 and -32768.
      {"POST", "/api/macros/substub/run", R"({"arg": 18446744073709551615})", 400, "arg", "-32768"},
      {"POST", "/api/macros/substub/run", R"({"arg": 18446744073709518848})", 400, "arg", "-32768"},
      {"POST", "/api/macros/substub/run", R"({"arg": 9223372036854775808})", 400, "arg", "-32768"},
      {"POST", "/api/macros/substub/run", R"({"arg": 1.5})", 400, "arg", "whole number"},
      {"POST", "/api/can", R"({"frame": "12G#00"})", 400, "frame", "12G#00"},
      {"GET", "/api/registers?area=LW&index=1020&count=8", "", 400, "count", "0-1023"},
      {"GET", "/api/registers?area=LW&count=5000", "", 400, "count", "4096"},
      {"GET", "/api/registers?area=LX", "", 400, "area", "'LW'"},
      // A NUL in the name, shown escaped, and the message goes on after it.
      {"GET", "/api/registers?area=L%00W", "", 400, "area", R"(no area "L\x00W" (did you mean 'LW'?))"},
      {"GET", "/api/registers?area=LW&index=-1", "", 400, "index", "whole number"},
      {"GET", "/api/requests?last=1001", "", 400, "last", "1000"},
      {"GET", "/api/nothing", "", 404, "", "no such path"},
      {"GET", "/nothing.html", "", 404, "", "no such path"},
  };
  for (const Case& c : cases) {
    const auto res = std::string(c.method) == "POST" ? post_json(*api, c.path, c.body) : api->Get(c.path.c_str());
    const std::string what = std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40);
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, c.status) << what << ": " << res->body;
    const auto error = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(error.is_object()) << what << ": " << res->body;
    EXPECT_EQ(error["field"], c.field) << what;
    EXPECT_NE(error["error"].get<std::string>().find(c.message_part), std::string::npos) << what << ": " << res->body;
  }
}

// A bad write says what `panelsim run --set` says of the same text.
TEST_F(ServeApiTest, ABadWriteSaysWhatTheCommandLineSays) {
  // An index past the area, a value that is no number, a missing colon, and 70000, which is above
  // the 65535 that two bytes hold.
  for (const std::string set : {"LW:5000=1", "LW:800=x", "LW800=1", "LW:1=70000"}) {
    const auto res = post_json(*api, "/api/registers", nlohmann::json{{"set", set}}.dump());
    ASSERT_TRUE(res) << set;
    ASSERT_EQ(res->status, 400) << set;
    const std::string message = nlohmann::json::parse(res->body)["error"];
    const auto cli = panelsim_test::panelsim("run " DEMO_PROJECT " substub --plugin-dir " MACRO_PLUGIN_DIR
                                             " --no-frames --set " + set);
    // The API's whole message must follow `--set: ` in the command's output, so wording changed on
    // one side alone is caught.
    EXPECT_NE(cli.output.find("--set: " + message), std::string::npos) << set << ": " << message << "\n" << cli.output;
  }
}

// The PNG's pixels as RGBA, read with libpng; empty when it is no PNG.
std::vector<uint8_t> decode_png(const std::string& bytes, png_image* image) {
  *image = {};
  // libpng's simplified reader refuses an image without its version, so this comes after the
  // clearing and before the first call.
  image->version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(image, bytes.data(), bytes.size())) return {};
  // Set once the header is read and before the size is taken, since PNG_IMAGE_SIZE depends on the
  // format: 800 x 600 pixels of 4 bytes make 1920000.
  image->format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(*image));
  // A row stride of 0 packs the rows without gaps, which the offsets computed from x and y rely
  // on.
  if (!png_image_finish_read(image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

TEST_F(ServeApiTest, ARunByHandDrawsTheChainOnTheServedScreen) {
  // The answer already holds the run's outcome, so the screen can be fetched right after it
  // without waiting.
  const auto res = post_json(*api, "/api/macros/chainplot1/run", "{}");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const auto run = nlohmann::json::parse(res->body);
  EXPECT_EQ(run["macro"], "chainplot1");
  EXPECT_EQ(run["cause"], "by hand");
  EXPECT_EQ(run["outcome"], "returned");
  EXPECT_EQ(run["failed"], false);

  const auto screen = api->Get("/api/screen.png");
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->status, 200);
  EXPECT_EQ(screen->get_header_value("Content-Type"), "image/png");
  png_image image;
  const std::vector<uint8_t> pixels = decode_png(screen->body, &image);
  // Fatal, because the lookups below index into the vector.
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 600u);
  // Four bytes a pixel, row by row: (100, 400) is at (400 * 800 + 100) * 4 = 1280400. There is no
  // bounds check, so the point must lie on the screen.
  const auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * image.width + x) * 4]; };
  const uint8_t* origin = at(100, 400);  // the chain's first joint
  EXPECT_EQ(origin[0], 0);
  EXPECT_EQ(origin[1], 255);
  EXPECT_EQ(origin[2], 0);
  size_t green = 0;
  // The comparison adds 0 or 1 for each pixel of pure green; alpha is not looked at.
  for (size_t i = 0; i < pixels.size(); i += 4) green += pixels[i] == 0 && pixels[i + 1] == 255 && pixels[i + 2] == 0;
  EXPECT_GT(green, 300u);  // 8 links of 50 pixels, drawn at least a pixel wide

  // Its requests are listed with their answers, the Render among them.
  const auto requests = nlohmann::json::parse(api->Get("/api/requests?last=1000")->body);
  // One entry must have both the macro and the command, since other macros' requests may be listed
  // too. Its position does not matter.
  bool rendered = false;
  for (const auto& r : requests) rendered = rendered || (r["macro"] == "chainplot1" && r["command"] == "Render");
  EXPECT_TRUE(rendered);
}

}  // namespace
}  // namespace serve_test
