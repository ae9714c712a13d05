/*
 * Fans events out to clients, each with a queue of its own. publish() formats an event once and
 * appends it to every client's queue without waiting for any of them; the client's thread takes it
 * out with next(). A client whose queue is full is closed and removed instead of slowing the
 * others. Where both locks are needed, the hub's is taken before the client's.
 */
#include "panelsim/web/event_hub.h"

#include <algorithm>

namespace panelsim::serve {

// The blank line ends the event. `data` must hold no line break, since it is written as a single
// data field.
std::string event_text(const std::string& kind, const std::string& data) {
  return "event: " + kind + "\ndata: " + data + "\n\n";
}

EventClient::Next EventClient::next(std::chrono::milliseconds quiet, std::string* text) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait_for(lock, quiet, [&] { return closed_ || !queue_.empty(); });
  // Checked before the queue, so events still waiting when the client is closed are not delivered.
  if (closed_) return Next::kClosed;
  if (queue_.empty()) return Next::kQuiet;
  *text = std::move(queue_.front());
  queue_.pop_front();
  // The size is read from the moved-to text; the queue's element is gone by now.
  queued_bytes_ -= text->size();
  return Next::kEvent;
}

bool EventClient::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

std::shared_ptr<EventClient> EventHub::join(const std::string& first) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || clients_.size() >= limits_.max_clients) return nullptr;
  auto client = std::make_shared<EventClient>();
  // Queued before the client is in the list, so `first` precedes every published event. No client
  // lock is needed, as nobody else has the client yet.
  client->queue_.push_back(first);
  client->queued_bytes_ = first.size();
  clients_.push_back(client);
  return client;
}

void EventHub::leave(const std::shared_ptr<EventClient>& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A client that publish() or close() has already removed is simply not found.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void EventHub::publish(const std::string& kind, const std::string& data) {
  const std::string text = event_text(kind, data);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    EventClient& client = **it;
    bool drop = false;
    {
      std::lock_guard<std::mutex> client_lock(client.mutex_);
      // With max_queued_events at 2, the third event finds two waiting and drops the client; that
      // event is not queued either.
      if (client.queue_.size() >= limits_.max_queued_events ||
          client.queued_bytes_ + text.size() > limits_.max_queued_bytes) {
        client.closed_ = true;
        client.dropped_ = true;
        client.queue_.clear();
        client.queued_bytes_ = 0;
        drop = true;
      } else {
        client.queue_.push_back(text);
        client.queued_bytes_ += text.size();
      }
    }
    // Must come before the erase below, which may release the last reference to the client.
    client.ready_.notify_one();
    if (drop) {
      ++dropped_;
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void EventHub::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (const auto& client : clients_) {
    {
      std::lock_guard<std::mutex> client_lock(client->mutex_);
      // Only closed_ is set, so dropped() still tells a client cut for slowness from one ended
      // with the hub.
      client->closed_ = true;
    }
    client->ready_.notify_one();
  }
  clients_.clear();
}

size_t EventHub::client_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clients_.size();
}

uint64_t EventHub::dropped_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace panelsim::serve
