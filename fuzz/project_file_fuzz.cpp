// The project-file loader on arbitrary text: it either returns a project or throws ProjectError
// whose message names the file and carries no raw control bytes. Anything else (a crash, another
// exception, a hang, memory beyond the limits) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/loader_message.h"
#include "panelsim/project/project_file.h"

namespace {

constexpr char kFile[] = "/fuzz/project.toml";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const panelsim::Project project = panelsim::parse_project(text, kFile);
    int64_t total = 0;
    for (const panelsim::RegisterArea& area : project.areas) total += static_cast<int64_t>(area.bytes.size());
    if (total > panelsim::kMaxRegisterBytes) std::abort();
  } catch (const panelsim::ProjectError& error) {
    check_loader_message(error.what(), kFile);
  }
  return 0;
}
