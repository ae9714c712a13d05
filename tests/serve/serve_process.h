#ifndef TESTS_SERVE_SERVE_PROCESS_H
#define TESTS_SERVE_SERVE_PROCESS_H

// `panelsim serve PROJECT --port 0 ...` in a child process: the port and the token read from the
// URL it prints first, an HTTP client for it, and the event stream read on a thread of its own.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace serve_test {

class ServeProcess {
 public:
  explicit ServeProcess(const std::vector<std::string>& arguments);
  ~ServeProcess();

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& url() const { return url_; }
  // A client that sends the token (unless `with_token` is false).
  std::unique_ptr<httplib::Client> client(bool with_token = true) const;
  // SIGTERM; then reads the rest of stdout, to its end, and waits for the exit. Returns the exit
  // status (-1: killed). Until then nothing reads stdout after the URL's line.
  int terminate(std::chrono::milliseconds* took = nullptr);
  const std::string& rest_of_output() const { return rest_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string token_, url_, rest_;
  bool ended_ = false;
};

struct Event {
  std::string kind;
  nlohmann::json data;
};

// The event stream, read on a thread until the object goes; made once the server has sent the
// first event, so that nothing the test does after is missed.
class EventStream {
 public:
  explicit EventStream(const ServeProcess& server);
  ~EventStream();
  // The next event of `kind` (events of other kinds before it are passed over), or an event with
  // an empty kind when none came within `patience`.
  Event next(const std::string& kind, std::chrono::milliseconds patience = std::chrono::seconds(10));
  // The very next event, whatever its kind.
  Event next_any(std::chrono::milliseconds patience = std::chrono::seconds(10));

 private:
  void feed(const char* data, size_t length);

  std::unique_ptr<httplib::Client> client_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
  size_t read_ = 0;
  std::string partial_;
  bool stop_ = false;
  std::string path_;
};

// GET or POST whose result must exist (the server answered).
httplib::Result post_json(httplib::Client& client, const std::string& path, const std::string& body,
                          const httplib::Headers& headers = {});

}  // namespace serve_test

#endif
