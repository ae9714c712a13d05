// `panelsim serve` against clients that misbehave on purpose: connections that send nothing,
// requests that come a byte at a time, more connections than it takes, requests that wait behind
// a macro that never returns. The page is answered beside them, and SIGTERM ends serve within a
// second all the same.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace serve_test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// A TCP connection to the server, from `source` (any address of 127.0.0.0/8), nothing sent yet.
class RawConnection {
 public:
  RawConnection(int port, const char* source = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send_text(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // What the server sent until it closed the connection, or until `patience` ran out.
  std::string answer(milliseconds patience) {
    std::string got;
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Whether the server closed the connection (its end, or a reset) within `patience`.
  bool closed_within(milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      char buffer[256];
      if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

// A client that sends a request's head one byte every `every`, for ever, on a thread of its own;
// it notes when the server closed the connection.
class Trickler {
 public:
  Trickler(int port, milliseconds every) : connection_(port) {
    thread_ = std::thread([this, every] {
      const std::string head = "GET /api/summary HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100000, 'a');
      const auto start = Clock::now();
      for (size_t at = 0; !stop_ && at < head.size(); ++at) {
        if (!connection_.send_text(head.substr(at, 1)) || connection_.closed_within(every)) {
          closed_after_ms_ = ms_since(start);
          return;
        }
      }
    });
  }
  ~Trickler() {
    stop_ = true;
    thread_.join();
  }
  bool connected() const { return connection_.connected(); }
  // When the server closed it, from the first byte on; -1 while it is open.
  long long closed_after_ms() const { return closed_after_ms_; }

 private:
  RawConnection connection_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> closed_after_ms_{-1};
  std::thread thread_;
};

std::vector<std::string> demo_arguments() { return {DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR}; }

// The page's own requests, each timed: its files, the state, the summary, the screen.
void expect_the_page_answered_within_a_second(const ServeProcess& server) {
  auto api = server.client();
  for (const std::string path : {"/", "/app.js", "/app.css", "/api/state", "/api/summary", "/api/screen.png"}) {
    const auto start = Clock::now();
    const auto res = api->Get(path.c_str());
    const long long took = ms_since(start);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_LT(took, 1000) << path;
  }
}

// 24 connections that send nothing and 8 that send a byte every 100 ms hold a thread each, never
// the page's; and the trickling ones are cut off at the deadline of a whole request, however
// often they send.
TEST(ServeClients, ThePageIsAnsweredBesideIdleAndTricklingConnections) {
  ServeProcess server(demo_arguments());
  ASSERT_TRUE(server.started());
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 24; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::vector<std::unique_ptr<Trickler>> tricklers;
  for (int i = 0; i < 8; ++i) {
    tricklers.push_back(std::make_unique<Trickler>(server.port(), milliseconds(100)));
    ASSERT_TRUE(tricklers.back()->connected());
  }
  expect_the_page_answered_within_a_second(server);

  // A request has 5 s from its connection on; so has an idle connection.
  const auto cut_start = Clock::now();
  for (const auto& trickler : tricklers) {
    while (trickler->closed_after_ms() < 0 && ms_since(cut_start) < 8000) std::this_thread::sleep_for(milliseconds(20));
    EXPECT_GE(trickler->closed_after_ms(), 4500);
    EXPECT_LE(trickler->closed_after_ms(), 6500);
  }
  for (const auto& connection : idle) EXPECT_TRUE(connection->closed_within(milliseconds(2000)));
  expect_the_page_answered_within_a_second(server);
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string body_of(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

// One address may hold 48 connections at once, all addresses together 96: the next is answered
// 503 at once with the one error form, and served again once one of them has gone.
TEST(ServeClients, ConnectionsBeyondTheBoundsAreAnswered503AtOnce) {
  ServeProcess server(demo_arguments());
  ASSERT_TRUE(server.started());
  const std::string request = "GET /api/summary?token=" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> held;
  const auto hold = [&](const char* source, int count) {
    for (int i = 0; i < count; ++i) {
      held.push_back(std::make_unique<RawConnection>(server.port(), source));
      ASSERT_TRUE(held.back()->connected()) << source;
    }
  };
  struct Case {
    const char* source;
    int held_before;  // connections that the case opens first, from its source
    const char* message;
  };
  const Case cases[] = {
      {"127.0.0.1", 48, "too many connections from 127.0.0.1: at most 48 at once from one address"},
      {"127.0.0.2", 48, "too many connections: at most 96 at once"},  // 48 + 48 held
      {"127.0.0.3", 0, "too many connections: at most 96 at once"},
  };
  for (const Case& c : cases) {
    hold(c.source, c.held_before);
    RawConnection over(server.port(), c.source);
    ASSERT_TRUE(over.connected()) << c.source;
    ASSERT_TRUE(over.send_text(request));
    const auto start = Clock::now();
    const std::string answer = over.answer(milliseconds(2000));
    EXPECT_LT(ms_since(start), 1000) << c.source;
    EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable") << c.source << ": " << answer;
    const auto error = nlohmann::json::parse(body_of(answer), nullptr, false);
    EXPECT_EQ(error["error"], c.message) << answer;
    EXPECT_EQ(error["field"], "") << answer;
  }

  held.erase(held.begin());  // one of 127.0.0.1's goes: the server sees its end and serves the next
  const auto start = Clock::now();
  std::string answer;
  while (ms_since(start) < 3000 && status_line(answer) != "HTTP/1.1 200 OK") {
    RawConnection again(server.port());
    ASSERT_TRUE(again.send_text(request));
    answer = again.answer(milliseconds(2000));
  }
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer;
}

std::filesystem::path spinning_project() {
  const std::filesystem::path dir =
      std::filesystem::path(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") / "serve-clients-spin";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // test_misbehaver spins for ever in mode 6 ("mode" W 0), started by bit 0 of W 2; its time
  // limit is far beyond the test.
  std::ofstream(dir / "project.toml") << R"(
[project]
name = "spin"
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[run]
timeout = 60
[[area]]
name = "W"
elements = 16
[[init]]
area = "W"
first = 0
values = [6]
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{ on = "rising", at = "W:2", bit = 0 }]
[macros.test_misbehaver.variables]
"mode" = { area = "W", first = 0, length = 1 }
"count" = { area = "W", first = 1, length = 1 }
)";
  return dir / "project.toml";
}

// While a macro spins, requests wait for the session and a client trickles its request: SIGTERM
// answers the waiting ones at once ("the session is ending"), cuts the trickling one off, and
// serve ends within a second with its summary.
TEST(ServeClients, SigtermEndsServeWithinASecondWhateverWaitsOrTrickles) {
  ServeProcess server({spinning_project().string(), "--port", "0"});
  ASSERT_TRUE(server.started());
  EventStream events(server);
  auto fire = std::async(std::launch::async, [&] {
    return post_json(*server.client(), "/api/registers", R"({"set": "W:2=1"})");
  });
  Event started = events.next("macro");
  ASSERT_EQ(started.kind, "macro");
  ASSERT_EQ(started.data["running"], true) << started.data.dump();

  std::vector<std::future<httplib::Result>> waiting;
  for (const char* path : {"/api/state", "/api/summary"}) {
    waiting.push_back(std::async(std::launch::async, [&server, path] { return server.client()->Get(path); }));
  }
  waiting.push_back(std::async(std::launch::async, [&] {
    return post_json(*server.client(), "/api/macros/test_misbehaver/run", "{}");
  }));
  Trickler trickler(server.port(), milliseconds(100));
  ASSERT_TRUE(trickler.connected());
  // Nothing tells when the waiting requests reached the server's queue: give them the moment.
  std::this_thread::sleep_for(milliseconds(200));

  std::chrono::milliseconds took{};
  // The spinning run was stopped by the session's end, which fails no run.
  EXPECT_EQ(server.terminate(&took), 0);
  EXPECT_LT(took.count(), 1000);
  for (auto& request : waiting) {
    const auto res = request.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503) << res->body;
    EXPECT_NE(res->body.find("the session is ending"), std::string::npos) << res->body;
  }
  EXPECT_GE(trickler.closed_after_ms(), 0);
  const std::string& out = server.rest_of_output();
  EXPECT_NE(out.find("; ended by SIGTERM"), std::string::npos) << out;
  fire.get();
}

}  // namespace
}  // namespace serve_test
