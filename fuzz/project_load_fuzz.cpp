// The whole load of a project file on arbitrary text, as `panelsim run PROJECT --for` reads a
// user's file: the file read from disk, the session made on it (its plug-ins loaded, each service
// reading its own section, a link for each Modbus device, the areas bound to them) and the
// triggers read against the loaded plug-ins. It either loads or is refused with a ProjectError
// that names the file, a PluginError or a StateFileError (a plug-in or a retentive state file
// that the project names and that cannot be used), and neither the message nor what the load
// wrote to the console carries raw control bytes. Anything else (a crash, another exception, a
// hang, memory beyond the limits) is a finding.
//
// The plug-ins are the stand-ins of fuzz/plugins, found by file name in the build's folder of
// them: the seeds bind them by name and ID. Each input gets a new project folder, so that no
// file one input leaves (a retentive state) changes how the next one loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/loader_message.h"
#include "panelsim/plugins/plugin_loader.h"
#include "panelsim/project/project_file.h"
#include "panelsim/data/retentive_store.h"
#include "panelsim/session/simulator.h"
#include "panelsim/triggers/triggered_session.h"

namespace {

namespace fs = std::filesystem;

// A folder of this process's own for the inputs' project folders, removed when it ends.
const fs::path& scratch() {
  static const struct Scratch {
    Scratch() {
      std::string name = (fs::temp_directory_path() / "project_load_fuzz.XXXXXX").string();
      if (::mkdtemp(name.data()) == nullptr) std::abort();
      path = name;
    }
    ~Scratch() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    fs::path path;
  } made;
  return made.path;
}

// Control bytes in a message are a finding: what it shows of the input is escaped. The console
// keeps its line breaks.
void check_plain(const std::string& text, bool lines = false) {
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) < 0x20 && !(lines && c == '\n')) || c == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path folder = scratch() / "project";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "project.toml";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    panelsim::Project project = panelsim::load_project(file);
    // A plug-in named by a path could reach a library of the system, whose load runs its code.
    for (const panelsim::MacroConfig& macro : project.macros) {
      if (macro.plugin.has_parent_path() || macro.plugin.is_absolute()) return 0;
    }
    panelsim::SimulatorOptions options;
    options.plugin_dir = FUZZ_PLUGIN_DIR;
    options.output_dir = folder / "out";
    options.write_frames = false;
    options.trace_file = "/dev/null";
    options.virtual_time = true;
    options.confine_files = true;  // the services' files stay in the project folder; no device opens
    std::ostringstream console;
    try {
      panelsim::Simulator simulator(std::move(project), options, console);
      panelsim::triggers::TriggeredSession session(simulator, true);
    } catch (...) {
      check_plain(console.str(), true);
      throw;
    }
    check_plain(console.str(), true);
  } catch (const panelsim::ProjectError& error) {
    check_loader_message(error.what(), file.string());
  } catch (const panelsim::PluginError& error) {
    check_plain(error.what());
  } catch (const panelsim::StateFileError& error) {
    check_plain(error.what());
  }
  return 0;
}
