// Where `panelsim serve` listens: which addresses it takes as this machine's only (no warning),
// and an empty --bind, which would listen on every address.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "panelsim/serve/serve.h"
#include "support/cli_runner.h"

namespace panelsim::serve {
namespace {

TEST(ServeBind, OnlyLoopbackAddressesAndLocalhostAreTakenAsThisMachinesOnly) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"localhost", true},
      // Names that merely start like a loopback address resolve wherever their owner likes.
      {"127.example.com", false},
      {"127.0.0.1.example.com", false},
      {"127.0.0.256", false},
      {"0.0.0.0", false},
      {"::", false},
      {"::ffff:10.0.0.1", false},
      {"192.168.0.20", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback(c.address), c.loopback) << c.address;
}

TEST(ServeBind, AnEmptyAddressIsRefusedBeforeAnythingListens) {
  const auto outcome = panelsim_test::panelsim("serve " DEMO_PROJECT " --port 0 --bind ''");
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_NE(outcome.output.find("panelsim: serve: --bind needs an address to listen on, such as 127.0.0.1 or ::1"),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("http://"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace panelsim::serve
