// The scenario-file parser on arbitrary text: it either returns a scenario or throws
// ScenarioError whose message names the file and carries no raw control bytes. Anything else (a
// crash, undefined behaviour such as toml++ reaching its "unreachable" point, another exception,
// a hang, memory beyond the limits) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "panelsim/scenario/scenario_file.h"

namespace {

constexpr char kFile[] = "/fuzz/suite.scenarios.toml";

void check_message(const std::string& message) {
  if (message.rfind(std::string(kFile) + ":", 0) != 0) std::abort();
  for (const char c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();  // escaped excerpts only
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    panelsim::scenario::parse_scenario(text, kFile);
  } catch (const panelsim::scenario::ScenarioError& error) {
    check_message(error.what());
  }
  return 0;
}
