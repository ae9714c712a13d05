#ifndef PANELSIM_WEB_EVENT_HUB_H
#define PANELSIM_WEB_EVENT_HUB_H

// Fans the session's events out to every event-stream client. The session thread publishes and
// never waits: each client has a bounded queue of its own, and a client whose queue is full (it
// reads too slowly) is dropped, its stream ended, instead of holding the session up.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace panelsim::serve {

// "event: KIND\ndata: JSON\n\n"; `data` is one line of JSON.
std::string event_text(const std::string& kind, const std::string& data);

class EventClient {
 public:
  enum class Next { kEvent, kQuiet, kClosed };
  // Waits up to `quiet` for the next event's text; kQuiet when none came (time for a keep-alive),
  // kClosed when the hub dropped the client or closed.
  Next next(std::chrono::milliseconds quiet, std::string* text);
  bool dropped() const;

 private:
  friend class EventHub;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;
  bool closed_ = false;
  bool dropped_ = false;
};

struct EventHubLimits {
  size_t max_clients = 4;                 // each stream holds one of the server's threads
  size_t max_queued_events = 1024;
  size_t max_queued_bytes = 8u << 20;
};

class EventHub {
 public:
  explicit EventHub(EventHubLimits limits = {}) : limits_(limits) {}

  // A new client whose first event is `first` (text as event_text() makes it); null when there
  // are max_clients already or the hub is closed. Call it where nothing is published at the same
  // time (the session thread), so that no event falls between `first` and the next.
  std::shared_ptr<EventClient> join(const std::string& first);
  void leave(const std::shared_ptr<EventClient>& client);
  void publish(const std::string& kind, const std::string& data);
  // Ends every stream, and refuses clients from now on.
  void close();
  size_t client_count() const;
  uint64_t dropped_count() const;

 private:
  EventHubLimits limits_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<EventClient>> clients_;
  bool closed_ = false;
  uint64_t dropped_ = 0;
};

}  // namespace panelsim::serve

#endif
