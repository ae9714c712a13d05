// The fan-out to the event streams: a client that does not read is dropped when its queue is
// full, and the others, and the publisher, go on.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "panelsim/web/event_hub.h"

namespace panelsim::serve {
namespace {

TEST(EventHub, ASlowClientIsDroppedAndTheOthersGetEveryEvent) {
  EventHub hub({/*max_clients=*/2, /*max_queued_events=*/4, /*max_queued_bytes=*/1 << 20});
  auto slow = hub.join(event_text("state", "{}"));
  auto quick = hub.join(event_text("state", "{}"));
  ASSERT_TRUE(slow && quick);
  EXPECT_EQ(hub.join(event_text("state", "{}")), nullptr);  // the bound on clients

  std::string text;
  for (int i = 0; i < 10; ++i) {
    hub.publish("run", std::to_string(i));
    while (quick->next(std::chrono::milliseconds(0), &text) == EventClient::Next::kEvent) {
    }
  }
  EXPECT_EQ(text, event_text("run", "9"));
  EXPECT_TRUE(slow->dropped());
  EXPECT_EQ(slow->next(std::chrono::milliseconds(0), &text), EventClient::Next::kClosed);
  EXPECT_FALSE(quick->dropped());
  EXPECT_EQ(hub.client_count(), 1u);
  EXPECT_EQ(hub.dropped_count(), 1u);

  hub.close();
  EXPECT_EQ(quick->next(std::chrono::milliseconds(0), &text), EventClient::Next::kClosed);
  EXPECT_EQ(hub.join(event_text("state", "{}")), nullptr);
}

TEST(EventHub, AQuietStreamSaysSoAfterItsWait) {
  EventHub hub;
  auto client = hub.join(event_text("state", "{}"));
  std::string text;
  EXPECT_EQ(client->next(std::chrono::milliseconds(0), &text), EventClient::Next::kEvent);
  EXPECT_EQ(text, "event: state\ndata: {}\n\n");
  EXPECT_EQ(client->next(std::chrono::milliseconds(1), &text), EventClient::Next::kQuiet);
}

}  // namespace
}  // namespace panelsim::serve
