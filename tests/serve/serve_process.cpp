/*
 * Runs `panelsim serve` as a child process and talks to it as a test client. The constructor takes
 * the port and token from the first line of the child's stdout, and clients and event streams are
 * built from those two values. An event stream's reader thread splits the response into events
 * under a mutex, and the test's thread takes them in order through a read position. Stdout is left
 * unread between the URL line and terminate(), which collects the rest before it reaps the child.
 */
#include "serve_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace serve_test {

ServeProcess::ServeProcess(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"serve"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const panelsim_test::StartedPanelsim started = panelsim_test::start_panelsim(all, false);
  EXPECT_GE(started.pid, 0) << "panelsim serve did not start";
  pid_ = started.pid;
  out_ = started.output;
  // The first line is the URL; it comes before anything the session prints.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each poll lasts at most a second, so the 30 s deadline is checked even when the child prints
  // nothing.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{out_, POLLIN, 0};
    if (poll(&wait, 1, 1000) <= 0) continue;
    char c;
    // One byte at a time, so that nothing after the newline is taken here; those bytes belong to
    // rest_.
    if (read(out_, &c, 1) != 1) break;
    line += c;
  }
  std::smatch match;
  if (std::regex_search(line, match, std::regex(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})\n$)"))) {
    port_ = std::stoi(match[1]);
    token_ = match[2];
    url_ = line.substr(0, line.size() - 1);
  } else {
    ADD_FAILURE() << "the first line is no URL: " << line;
  }
}

ServeProcess::~ServeProcess() {
  if (!ended_) terminate();
  if (out_ >= 0) close(out_);
}

std::unique_ptr<httplib::Client> ServeProcess::client(bool with_token) const {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client->set_read_timeout(30, 0);
  if (with_token) client->set_default_headers({{"X-Panel-Token", token_}});
  return client;
}

int ServeProcess::terminate(std::chrono::milliseconds* took) {
  // The pid was reaped by the first call, so it must not be signalled or waited for again.
  if (ended_) return -1;
  ended_ = true;
  const auto start = std::chrono::steady_clock::now();
  kill(pid_, SIGTERM);
  // Its stdout is read meanwhile, to its end: serve writes what it still holds before it exits.
  const auto deadline = start + std::chrono::seconds(30);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "panelsim serve did not end within 30 s of SIGTERM";
      kill(pid_, SIGKILL);
      break;
    }
    pollfd wait{out_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(out_, buffer, sizeof buffer);
    // End of file: no process holds the write end any more, so the waitpid below has an exit to
    // collect.
    if (n <= 0) break;
    rest_.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  if (took != nullptr) {
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

EventStream::EventStream(const ServeProcess& server) : client_(server.client(false)) {
  path_ = "/api/events?token=" + server.token();
  reader_ = std::thread([this] {
    client_->Get(path_.c_str(), [this](const char* data, size_t length) {
      feed(data, length);
      std::lock_guard<std::mutex> lock(mutex_);
      // feed() has released the mutex by now; it is not recursive, so this lock cannot be taken
      // around the call. Returning false makes httplib end the request.
      return !stop_;
    });
  });
  // Joined once the first event (the state) is here: what the test does next is streamed.
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return !events_.empty(); })) {
    ADD_FAILURE() << "the event stream sent nothing";
  }
}

EventStream::~EventStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // Ends a read that is waiting for data; stop_ alone is looked at only when data arrives, and
  // join() would wait for that.
  client_->stop();
  reader_.join();
}

void EventStream::feed(const char* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  partial_.append(data, length);
  // A chunk may end anywhere. From "event: a\ndata: 1\n\neve" one block is taken and "eve" stays
  // in partial_ for the next call.
  for (size_t end; (end = partial_.find("\n\n")) != std::string::npos;) {
    const std::string block = partial_.substr(0, end);
    partial_.erase(0, end + 2);
    Event event;
    std::string data_line;
    size_t at = 0;
    while (at < block.size()) {
      size_t next = block.find('\n', at);
      if (next == std::string::npos) next = block.size();
      const std::string line = block.substr(at, next - at);
      if (line.rfind("event: ", 0) == 0) event.kind = line.substr(7);
      if (line.rfind("data: ", 0) == 0) data_line = line.substr(6);
      at = next + 1;
    }
    if (event.kind.empty()) continue;  // a keep-alive comment
    // With exceptions off, malformed data becomes a discarded JSON value instead of a throw on the
    // reader thread.
    event.data = nlohmann::json::parse(data_line, nullptr, false);
    events_.push_back(std::move(event));
  }
  arrived_.notify_all();
}

Event EventStream::next_any(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, patience, [&] { return read_ < events_.size(); })) return {};
  return events_[read_++];
}

Event EventStream::next(const std::string& kind, std::chrono::milliseconds patience) {
  // Fixed once, so that events of other kinds do not prolong the wait. Those passed over are used
  // up: a later call does not find them.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!arrived_.wait_until(lock, deadline, [&] { return read_ < events_.size(); })) return {};
    const Event& event = events_[read_++];
    // Returned as a copy, made while the lock is held: feed() may reallocate events_ afterwards.
    if (event.kind == kind) return event;
  }
}

httplib::Result post_json(httplib::Client& client, const std::string& path, const std::string& body,
                          const httplib::Headers& headers) {
  return client.Post(path.c_str(), headers, body, "application/json");
}

}  // namespace serve_test
