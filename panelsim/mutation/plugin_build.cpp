#include "panelsim/mutation/plugin_build.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "panelsim/mutation/child_process.h"
#include "panelsim/mutation/command_words.h"

namespace panelsim::mutation {
namespace {

namespace fs = std::filesystem;

std::string cache_value(const std::string& cache, const std::string& name) {
  const size_t at = cache.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  const size_t equals = cache.find('=', at);
  const size_t end = cache.find('\n', equals);
  return cache.substr(equals + 1, end - equals - 1);
}

bool inside(const fs::path& file, const fs::path& folder) {
  const std::string f = file.lexically_normal().string(), d = folder.lexically_normal().string() + "/";
  return f.compare(0, d.size(), d) == 0;
}

// Options whose value is a path, given apart or (but for -include and -imacros) attached.
bool path_option(const std::string& word) {
  return word == "-I" || word == "-isystem" || word == "-iquote" || word == "-idirafter" || word == "-include" ||
         word == "-imacros" || word == "--sysroot" || word == "-isysroot" || word == "-L";
}

// `word` with a relative path made absolute against `directory`: a path option's value, or an
// attached -I/-L path.
std::string absolute_path_word(const std::string& word, const fs::path& directory) {
  for (const char* prefix : {"-I", "-L", "--sysroot="}) {
    const std::string p = prefix;
    if (word.size() > p.size() && word.compare(0, p.size(), p) == 0 && word[p.size()] != '/') {
      return p + (directory / word.substr(p.size())).lexically_normal().string();
    }
  }
  return word;
}

// Words that make the compiler write beside its object: dependency files.
bool dependency_flag(const std::string& word) { return word == "-MD" || word == "-MMD"; }
bool dependency_option(const std::string& word) { return word == "-MF" || word == "-MT" || word == "-MQ"; }

}  // namespace

BuildFolder read_build_folder(const fs::path& build_dir) {
  BuildFolder folder;
  folder.path = fs::absolute(build_dir).lexically_normal();
  const fs::path& build = folder.path;
  const std::string cache = read_file_text(build / "CMakeCache.txt");
  if (cache.empty()) throw std::runtime_error(build.string() + " is no CMake build folder (it has no CMakeCache.txt)");
  const std::string generator = cache_value(cache, "CMAKE_GENERATOR");
  if (generator != "Unix Makefiles") {
    throw std::runtime_error(build.string() + " is a " + generator + " build: the link commands of its plug-ins are " +
                             "read from a Makefile build's link.txt; configure one with -G \"Unix Makefiles\"");
  }
  const std::string commands_text = read_file_text(build / "compile_commands.json");
  if (commands_text.empty()) {
    throw std::runtime_error(build.string() + " has no compile_commands.json: configure it again " +
                             "(cmake --preset coverage writes it, as does every build of add_macro_plugin)");
  }
  nlohmann::json commands;
  try {
    commands = nlohmann::json::parse(commands_text);
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error((build / "compile_commands.json").string() + ": " + error.what());
  }
  for (const nlohmann::json& entry : commands) {
    if (!entry.contains("command") || !entry.contains("file")) continue;
    SourceCompile compile;
    compile.directory = entry.value("directory", "");
    compile.source = (compile.directory / entry["file"].get<std::string>()).lexically_normal();
    compile.args = split_command_words(entry["command"].get<std::string>());
    for (size_t i = 0; i + 1 < compile.args.size(); ++i) {
      if (compile.args[i] == "-o") compile.object = (compile.directory / compile.args[i + 1]).lexically_normal();
    }
    if (!compile.object.empty()) folder.compiles.push_back(compile);
  }
  return folder;
}

PluginBuild read_plugin_build(const BuildFolder& folder, const std::string& target) {
  const fs::path& build = folder.path;
  PluginBuild plugin;
  plugin.target = target;
  const std::string objects = "/CMakeFiles/" + target + ".dir/";
  for (const SourceCompile& compile : folder.compiles) {
    if (compile.object.string().find(objects) == std::string::npos || inside(compile.source, build)) continue;  // generated: the ID
    plugin.sources.push_back(compile);
    plugin.link_directory = compile.directory;
  }
  if (plugin.sources.empty()) {
    throw std::runtime_error("no sources: the compile commands of " + build.string() + " compile nothing of its own for " +
                             target + ".so (none writes into CMakeFiles/" + target + ".dir)");
  }
  for (const SourceCompile& source : plugin.sources) {
    bool counts = false;
    for (const std::string& word : source.args) counts = counts || word == "--coverage";
    if (!counts) {
      throw std::runtime_error(build.string() + " is not a coverage build: " + source.source.filename().string() + " of " +
                               target + ".so is compiled without --coverage (configure it with cmake --preset " +
                               "coverage, -DMACRO_COVERAGE=ON, or add_macro_plugin(... COVERAGE))");
    }
  }
  const fs::path link_file = plugin.link_directory / ("CMakeFiles/" + target + ".dir/link.txt");
  const std::string link = read_file_text(link_file);
  if (link.empty()) throw std::runtime_error("no link command of " + target + ".so: " + link_file.string() + " is missing");
  plugin.link_args = split_command_words(link);
  for (size_t i = 0; i + 1 < plugin.link_args.size(); ++i) {
    if (plugin.link_args[i] == "-o") plugin.plugin = (plugin.link_directory / plugin.link_args[i + 1]).lexically_normal();
  }
  if (plugin.plugin.empty()) throw std::runtime_error(link_file.string() + ": the link command names no output (-o)");
  return plugin;
}

std::vector<std::string> compile_elsewhere(const SourceCompile& compile, const fs::path& source, const fs::path& object) {
  std::vector<std::string> args;
  const std::vector<std::string>& in = compile.args;
  for (size_t i = 0; i < in.size(); ++i) {
    if (dependency_flag(in[i])) continue;
    if (dependency_option(in[i]) || in[i] == "-o") {
      ++i;
      continue;
    }
    if (i > 0 && (compile.directory / in[i]).lexically_normal() == compile.source) {
      args.push_back(source.string());
      continue;
    }
    if (path_option(in[i]) && i + 1 < in.size()) {
      args.push_back(in[i]);
      const fs::path value = in[++i];
      args.push_back(value.is_absolute() ? value.string() : (compile.directory / value).lexically_normal().string());
      continue;
    }
    args.push_back(i == 0 ? in[i] : absolute_path_word(in[i], compile.directory));
    if (i == 0) {
      args.push_back("-iquote");
      args.push_back(compile.source.parent_path().string());
      // gcc stamps each counting object with the time of its compile; a fixed seed makes two
      // compiles of the same code the same object.
      args.push_back("-frandom-seed=panelsim-mutate");
    }
  }
  args.push_back("-o");
  args.push_back(object.string());
  return args;
}

std::vector<std::string> parser_arguments(const SourceCompile& compile) {
  std::vector<std::string> args;
  const std::vector<std::string>& in = compile.args;
  for (size_t i = 1; i < in.size(); ++i) {
    if (dependency_flag(in[i]) || in[i] == "-c") continue;
    if (dependency_option(in[i]) || in[i] == "-o") {
      ++i;
      continue;
    }
    if ((compile.directory / in[i]).lexically_normal() == compile.source) continue;
    args.push_back(in[i]);
  }
  return args;
}

std::vector<std::string> link_elsewhere(const PluginBuild& build, const SourceCompile& replaced, const fs::path& object,
                                        const fs::path& plugin) {
  std::vector<std::string> args;
  for (size_t i = 0; i < build.link_args.size(); ++i) {
    const std::string& word = build.link_args[i];
    if (word == "-o" && i + 1 < build.link_args.size()) {
      args.push_back("-o");
      args.push_back(plugin.string());
      ++i;
    } else if ((build.link_directory / word).lexically_normal() == replaced.object) {
      args.push_back(object.string());
    } else {
      args.push_back(word);
    }
  }
  return args;
}

}  // namespace panelsim::mutation
