/*
 * Creates a macro's folder with its build file, source, small project and scenarios, and where
 * there is no project yet, the project around it. place_new_macro decides where, without writing;
 * create_macro_folder takes that place, checks the name and writes through one Writer. The Writer
 * remembers what it made, so that a failure can take it all away again. A folder that cannot be
 * made throws at once, but a failed file is only noted, so finish() has to be the last step.
 */
#include "panelsim/cli/new_macro.h"

#include <fstream>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "panelsim/cli/taken_names.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/macro_id.h"

#if !defined(PANELSIM_TO_PREFIX) || !defined(PANELSIM_PACKAGE_DIR) || !defined(PANELSIM_DOC_DIR) || \
    !defined(PANELSIM_ARMHF_COMMAND)
#error "new-macro names the installed package's files and commands (cmake/InstallLayout.cmake)"
#endif

namespace panelsim {
namespace {

namespace fs = std::filesystem;

constexpr char kMacrosFolder[] = "macros";

// The installed package's file `relative` (under the prefix of this panelsim), or how to find it
// when this panelsim is not installed with the package.
std::string installed_file(const std::string& relative) {
  std::error_code ec;
  // On Linux this link names the running program. When it cannot be read, ec is set and the text
  // with <prefix> is returned.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path file = (self.parent_path() / PANELSIM_TO_PREFIX / relative).lexically_normal();
  if (!ec && fs::exists(file, ec)) return file.string();
  return "<prefix>/" + relative + " (<prefix>: where the toolkit is installed)";
}

// A CMake project name from the folder's name: letters, digits and '_'.
std::string project_name(const fs::path& folder) {
  fs::path whole = fs::absolute(folder).lexically_normal();
  if (whole.filename().empty()) whole = whole.parent_path();  // "/home/me/plant/" of "."
  std::string name;
  // Works byte by byte: "my-plant 2" becomes "my_plant_2", and a letter of two bytes in UTF-8
  // becomes two underscores.
  for (const char c : whole.filename().string()) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name.push_back(word ? c : '_');
  }
  // A leading digit gets the prefix, "2nd" becoming "panel_macros2nd"; an empty name becomes the
  // prefix alone.
  return name.empty() || (name[0] >= '0' && name[0] <= '9') ? "panel_macros" + name : name;
}

// A folder of the user's that may become a project: no CMakeLists.txt and no folder of its own
// (hidden ones, as a clone's .git, aside).
bool holds_no_project(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder / "CMakeLists.txt", ec)) return false;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    // Plain files do not count, so a folder with just a README may still become a project. rfind
    // from position 0 tests whether the name starts with a dot.
    if (entry.is_directory(ec) && entry.path().filename().string().rfind('.', 0) != 0) return false;
  }
  // A folder that cannot be listed gives no entries but sets ec, and is not taken for an empty
  // one.
  return !ec;
}

// Writes what it is handed and remembers what it made, so that a failure leaves nothing behind.
class Writer {
 public:
  // Does not throw: a failed open or write sets failed_, and finish() reports it. The path is
  // remembered even then, since a half-written file has to go too.
  void file(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();  // closing writes what is buffered: only then does a full disk show
    made_.push_back(path);
    failed_ = failed_ || out.fail();
  }
  void folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directory(path, ec);
    // An existing folder is no error for create_directory, and undo() would then delete it with
    // its contents. Callers must make sure beforehand that the folder does not exist.
    if (ec) {
      undo();
      throw std::runtime_error("cannot create " + path.string() + ": " + ec.message());
    }
    made_.push_back(path);
  }
  // Throws, with everything undone, when a file could not be written.
  void finish(const fs::path& what) {
    if (!failed_) return;
    undo();
    throw std::runtime_error("cannot write the files of " + what.string() + " (is the disk full?); nothing was created");
  }
 private:
  void undo() {
    std::error_code ec;
    // Newest first, so files go before the folder that holds them. Errors are ignored, as the
    // caller is about to throw the one that matters.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove_all(*it, ec);
    made_.clear();
  }
  std::vector<fs::path> made_;
  bool failed_ = false;
};

std::string project_cmake(const fs::path& folder) {
  return "# Macro plug-ins for the panel, built and tested with the installed macro toolkit (README.md).\n"
         "cmake_minimum_required(VERSION 3.25)\n"
         "project(" + project_name(folder) + " LANGUAGES C CXX)\n"
         "find_package(MacroToolkit REQUIRED)\n"
         "add_macro_folders(" + std::string(kMacrosFolder) + ")  # each folder of macros/: a plug-in and its scenarios\n";
}

std::string project_readme(const fs::path& folder) {
  return "# " + project_name(folder) + ": macro plug-ins for the panel\n\n"
         "One folder of `macros/` a macro, each with its body, its `CMakeLists.txt` (the macro ID) and its\n"
         "scenarios (`NAME.scenarios.toml`), which CTest runs. `panelsim new-macro NAME`, run here, adds one.\n\n"
         "Build and test natively (the scenarios run in the installed `panelsim`), and for the panel\n"
         "(armhf: the shipped plug-ins, in `" PANELSIM_ARMHF_COMMAND "` under qemu-arm):\n\n" +
         project_commands() +
         "\nThe panel's plug-ins are `build-armhf/plugins/*.so`. Configured with `-DMACRO_COVERAGE=ON`, each\n"
         "scenario file's test also writes its coverage report, `build/macros/NAME/NAME.coverage/`\n"
         "(`index.html`, `cobertura.xml`). A CI job: " + installed_file(std::string(PANELSIM_DOC_DIR) + "/ci.md") + ".\n";
}

}  // namespace

std::string project_commands() {
  // Shared by the README of a new project and the hint that run_cli prints, so both show the same
  // commands.
  const std::string toolchain = installed_file(std::string(PANELSIM_PACKAGE_DIR) + "/toolchain-armhf.cmake");
  return "    cmake -S . -B build\n"
         "    cmake --build build\n"
         "    ctest --test-dir build\n\n"
         "    cmake -S . -B build-armhf --toolchain " + toolchain + "\n"
         "    cmake --build build-armhf\n"
         "    ctest --test-dir build-armhf\n";
}

// A named folder wins, then an existing macros/ folder, then a new project in a folder that holds
// none; anything else is refused.
MacroPlace place_new_macro(const fs::path& here, const std::string& macros_dir_option) {
  std::error_code ec;
  if (!macros_dir_option.empty()) {
    const fs::path named = macros_dir_option;
    if (!fs::is_directory(named, ec)) {
      throw std::runtime_error("--macros-dir " + input_excerpt(macros_dir_option) + ": no such folder");
    }
    // The project is taken to be the parent of the named folder: /plant/macros gives /plant. The
    // path is made absolute first, so that a relative one has a parent to go to.
    return {named, (fs::absolute(named, ec).lexically_normal() / "..").lexically_normal(), false};
  }
  const fs::path macros = here / kMacrosFolder;
  if (fs::is_directory(macros, ec)) return {macros, here, false};
  if (holds_no_project(here)) return {macros, here, true};
  throw std::runtime_error("the folder " + fs::absolute(here, ec).lexically_normal().string() +
                           " holds no macros folder: run new-macro in a project's folder (the one that holds "
                           "macros/), in an empty folder to start a project, or name the macros folder with "
                           "--macros-dir DIR");
}

NewMacro create_macro_folder(const MacroPlace& place, const std::string& name, bool sub_macro) {
  static const std::regex kName("[a-z][a-z0-9_]{0,63}");
  // The whole name must match, 64 characters at most. It goes unescaped into paths, CMake and TOML
  // below, so a wider pattern would need quoting there.
  if (!std::regex_match(name, kName)) {
    throw std::runtime_error("a macro name is a lower-case letter followed by up to 63 lower-case "
                             "letters, digits or '_', not " + input_excerpt(name));
  }
  if (is_taken_name(name)) {
    throw std::runtime_error("\"" + name + "\" is taken: the toolkit's build has a target of that "
                             "name, and a macro's name becomes its plug-in's target");
  }
  NewMacro made;
  made.folder = place.macros_dir / name;
  std::error_code ec;
  if (fs::exists(made.folder, ec)) throw std::runtime_error(made.folder.string() + " already exists");
  made.id = generate_macro_id();

  // Relative to the macro's folder, so that the folder may move with its project.
  const fs::path project = fs::absolute(place.project_dir, ec).lexically_normal();
  // The folder of a preset build is used when it already exists; otherwise build/plugins, under
  // the build folder that project_commands names.
  const fs::path preset_plugins = project / "build/native/plugins";
  const fs::path plugins = fs::is_directory(preset_plugins, ec) ? preset_plugins : project / "build/plugins";
  // Both paths are absolute, which lexically_relative needs to find their common part: from
  // /plant/macros/blink to /plant/build/plugins it gives ../../build/plugins.
  const fs::path plugin_dir =
      plugins.lexically_relative(fs::absolute(made.folder, ec).lexically_normal());

  Writer writer;
  if (place.new_project) {
    made.project_files.push_back(place.project_dir / "CMakeLists.txt");
    writer.file(made.project_files.back(), project_cmake(place.project_dir));
    // A README of the user's is kept. CMakeLists.txt needs no such test, because a folder that has
    // one is not accepted for a new project.
    if (!fs::exists(place.project_dir / "README.md", ec)) {
      made.project_files.push_back(place.project_dir / "README.md");
      writer.file(made.project_files.back(), project_readme(place.project_dir));
    }
    // Has to come before the macro's own folder, as create_directory makes one level only.
    writer.folder(place.macros_dir);
  }
  writer.folder(made.folder);

  writer.file(made.folder / "CMakeLists.txt",
              "add_macro_plugin(NAME " + name + " ID " + made.id + (sub_macro ? " ENTRY sub" : "") + " SOURCES " +
                  name + ".cpp)\n"
              "# CTest runs the scenarios; on a build with MACRO_COVERAGE=ON they also report the coverage.\n"
              "add_macro_scenarios(" + name + " " + name + ".scenarios.toml COVERAGE)\n");
  std::string body = "// " + name + ": what the macro does, in a sentence or two.\n"
                     "#include \"macro_runtime/macro_api.h\"\n\n";
  // The entry's name and signature depend on the kind: a sub-macro takes an argument and returns
  // int16_t. This has to agree with ENTRY sub in the CMakeLists.txt above.
  body += sub_macro ? "extern \"C\" int16_t _macro_sub(HostCall host, int16_t arg) {\n"
                      "  (void)host;\n  (void)arg;\n  return 0;\n}\n"
                    : "extern \"C\" int _macro_main(HostCall host) {\n"
                      "  (void)host;\n  return 0;\n}\n";
  writer.file(made.folder / (name + ".cpp"), body);
  writer.file(made.folder / (name + ".project.toml"),
              "# A small project for " + name + "'s scenarios; bind the macro in your own project too.\n"
              "[project]\nname = \"" + name + "\"\nplugin_dir = \"" + plugin_dir.generic_string() +
                  "\"   # or: panelsim test --plugin-dir DIR\n\n"
              "[[area]]\nname = \"LW\"\nelements = 16\n\n"
              "[macros." + name + "]\nid = \"" + made.id + "\"\n"
              "[macros." + name + ".variables]\n\"1\" = { area = \"LW\", first = 0, length = 16 }\n");
  made.scenarios = made.folder / (name + ".scenarios.toml");
  // Matches the body written above, which returns 0 and touches no register, so LW:0 is expected
  // to keep its 0. Only a sub-macro is given an argument.
  writer.file(made.scenarios,
              "# Scenario tests of " + name + " (the toolkit's scenarios.md): panelsim test " + name + ".scenarios.toml\n"
              "project = \"" + name + ".project.toml\"\n\n"
              "[[case]]\nname = \"" + name + " returns 0 and no request fails\"\n"
              "run = { macro = \"" + name + "\"" + (sub_macro ? ", arg = 0" : "") + " }\n"
              "[case.given]\nregisters = [\"LW:0=0\"]\n"
              "[case.expect]\nresult = 0\nregisters = [\"LW:0=0\"]\n");
  writer.finish(made.folder);
  return made;
}

}  // namespace panelsim
