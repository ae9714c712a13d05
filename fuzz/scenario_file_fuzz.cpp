// The scenario-file parser on arbitrary text: it either returns a scenario or throws
// ScenarioError whose message names the file and carries no raw control bytes. Anything else (a
// crash, undefined behaviour such as toml++ reaching its "unreachable" point, another exception,
// a hang, memory beyond the limits) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/loader_message.h"
#include "panelsim/scenario/scenario_file.h"

namespace {

constexpr char kFile[] = "/fuzz/suite.scenarios.toml";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    panelsim::scenario::parse_scenario(text, kFile);
  } catch (const panelsim::scenario::ScenarioError& error) {
    check_loader_message(error.what(), kFile);
  }
  return 0;
}
