/*
 * Makes the folder of a new macro and writes four files into it: the build file, the source, a
 * small project and a scenario file. Everything that can be refused is checked before the disk is
 * touched. The four streams are then written without a check and judged together once they are
 * closed. If any of them failed, the folder is removed again and the caller gets an exception
 * instead of a NewMacro.
 */
#include "panelsim/cli/new_macro.h"

#include <fstream>
#include <regex>
#include <stdexcept>

#include "panelsim/cli/taken_names.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/project/macro_id.h"

namespace panelsim {

NewMacro create_macro_folder(const std::filesystem::path& macros_dir, const std::string& name,
                             bool sub_macro, const std::filesystem::path& plugin_dir) {
  // One letter and up to 63 more characters make the limit of 64. The pattern admits no quote,
  // space, dot or slash, which is why the name can go unescaped into the paths and the CMake, C++
  // and TOML text below.
  static const std::regex kName("[a-z][a-z0-9_]{0,63}");
  if (!std::regex_match(name, kName)) {
    throw std::runtime_error("a macro name is a lower-case letter followed by up to 63 lower-case "
                             "letters, digits or '_', not " + input_excerpt(name));
  }
  if (is_taken_name(name)) {
    throw std::runtime_error("\"" + name + "\" is taken: the toolkit's build has a target of that "
                             "name, and a macro's name becomes its plug-in's target");
  }
  if (!std::filesystem::is_directory(macros_dir)) {
    throw std::runtime_error("no macros folder at " + macros_dir.string() + " (name it with --macros-dir)");
  }
  NewMacro made;
  made.folder = macros_dir / name;
  // An existing folder must be refused here, because the clean-up after a failed write removes the
  // whole folder with all it holds.
  if (std::filesystem::exists(made.folder)) {
    throw std::runtime_error(made.folder.string() + " already exists");
  }
  made.id = generate_macro_id();
  std::error_code made_folder;
  std::filesystem::create_directory(made.folder, made_folder);
  if (made_folder) {
    throw std::runtime_error("cannot create " + made.folder.string() + ": " + made_folder.message());
  }

  std::ofstream cmake(made.folder / "CMakeLists.txt");
  // The same ID goes into the project file below, so that the plug-in and its binding agree. A sub
  // macro named blink gets "NAME blink ID ... ENTRY sub SOURCES blink.cpp".
  cmake << "add_macro_plugin(NAME " << name << " ID " << made.id << (sub_macro ? " ENTRY sub" : "")
        << " SOURCES " << name << ".cpp)\n";
  std::ofstream body(made.folder / (name + ".cpp"));
  body << "// " << name << ": what the macro does, in a sentence or two.\n"
       << "#include \"macro_runtime/macro_api.h\"\n\n";
  if (sub_macro) {
    body << "extern \"C\" int16_t _macro_sub(HostCall host, int16_t arg) {\n"
         << "  (void)host;\n  (void)arg;\n  return 0;\n}\n";
  } else {
    body << "extern \"C\" int _macro_main(HostCall host) {\n"
         << "  (void)host;\n  return 0;\n}\n";
  }
  std::ofstream project(made.folder / (name + ".project.toml"));
  // generic_string() writes the path with forward slashes; a backslash would start an escape in
  // the quoted TOML string. The one variable spans all 16 elements of the area, 0 to 15.
  project << "# A small project for " << name << "'s scenarios; bind the macro in your own project too.\n"
          << "[project]\nname = \"" << name << "\"\nplugin_dir = \"" << plugin_dir.generic_string()
          << "\"   # or: panelsim test --plugin-dir DIR\n\n"
          << "[[area]]\nname = \"LW\"\nelements = 16\n\n"
          << "[macros." << name << "]\nid = \"" << made.id << "\"\n"
          << "[macros." << name << ".variables]\n\"1\" = { area = \"LW\", first = 0, length = 16 }\n";
  made.scenarios = made.folder / (name + ".scenarios.toml");
  std::ofstream scenarios(made.scenarios);
  // The expectations fit the body written above, which returns 0 and leaves the registers alone:
  // LW:0 starts at 0 and must still be 0. Change the body and these together.
  scenarios << "# Scenario tests of " << name << " (docs/scenarios.md): panelsim test " << name
            << ".scenarios.toml\n"
            << "project = \"" << name << ".project.toml\"\n\n"
            << "[[case]]\nname = \"" << name << " returns 0 and no request fails\"\n"
            << "run = { macro = \"" << name << "\"" << (sub_macro ? ", arg = 0" : "") << " }\n"
            << "[case.given]\nregisters = [\"LW:0=0\"]\n"
            << "[case.expect]\nresult = 0\nregisters = [\"LW:0=0\"]\n";
  // Closing writes what is buffered: only then does a full disk show.
  cmake.close();
  body.close();
  project.close();
  scenarios.close();
  // A stream that failed to open or to write keeps its fail state through close(), so this one
  // test covers every step since the folder was made.
  if (cmake.fail() || body.fail() || project.fail() || scenarios.fail()) {
    std::error_code ec;
    std::filesystem::remove_all(made.folder, ec);  // no half-written macro for the next build
    throw std::runtime_error("cannot write the files of " + made.folder.string() +
                             " (is the disk full?); nothing was created");
  }
  return made;
}

}  // namespace panelsim
