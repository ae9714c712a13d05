/*
 * Recovers from a CMake Makefile build how a plug-in was compiled and linked, and rewrites those
 * commands to work on other files. read_build_folder() loads the compile commands, plugin_target()
 * finds the target that links a given file name, and read_plugin_build() gathers that target's
 * sources, headers and link command. The last three functions run nothing themselves: they return
 * argument lists made from those stored words. Paths are made absolute and normalized as they are
 * read, because sources and objects are later matched by comparing paths.
 */
#include "panelsim/mutation/plugin_build.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "panelsim/mutation/child_process.h"
#include "panelsim/mutation/command_words.h"

namespace panelsim::mutation {
namespace {

namespace fs = std::filesystem;

// Finds a NAME:TYPE=VALUE line of the cache and returns its value, or "" when the name is missing.
// The newline before and the colon after tie the match to a whole name, so CMAKE_GENERATOR does
// not match CMAKE_GENERATOR_PLATFORM.
std::string cache_value(const std::string& cache, const std::string& name) {
  const size_t at = cache.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  const size_t equals = cache.find('=', at);
  const size_t end = cache.find('\n', equals);
  return cache.substr(equals + 1, end - equals - 1);
}

// Compares text only and follows no symbolic links; callers that care pass real paths. The slash
// added to the folder keeps /a/bc from counting as inside /a/b, and a folder is not inside itself.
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
  // With directory /b, "-Iinc" becomes "-I/b/inc", while "-I/usr/x" stays. A bare "-I" is left
  // alone by the size test, since its value is the next word.
  for (const char* prefix : {"-I", "-L", "--sysroot="}) {
    const std::string p = prefix;
    if (word.size() > p.size() && word.compare(0, p.size(), p) == 0 && word[p.size()] != '/') {
      return p + (directory / word.substr(p.size())).lexically_normal().string();
    }
  }
  return word;
}

// The files a dependency file (make syntax, "object: file file \\\n file") names, the source first.
std::vector<fs::path> dependency_files(const std::string& text) {
  std::vector<fs::path> files;
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) return files;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) files.emplace_back(word);
    word.clear();
  };
  // Splits at blanks while undoing make's escapes: a backslash before a space or # keeps that
  // character in the name, and $$ stands for one $. A backslash at a line's end only separates
  // words, so a rule spread over several lines is read as one.
  for (size_t i = colon + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      end_word();
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
      word += text[++i];
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      word += text[++i];
    } else if (c == ' ' || c == '\t' || c == '\n') {
      end_word();
      if (c == '\n') break;  // the rule ends; phony targets (-MP) follow
    } else {
      word += c;
    }
  }
  // Takes the last name when the text ends without a newline; otherwise the word is already empty
  // and nothing is added.
  end_word();
  return files;
}

// The folder of the project's macros that holds `source`: the project's top folder it lies in
// (macros/ of macros/chainplot1/chainplot1.cpp), or the project's own when it lies there.
fs::path macro_folder(const fs::path& source, const fs::path& project) {
  // With project /p, /p/cp/src/a.cpp is cp/src/a.cpp, three parts, and gives /p/cp. /p/a.cpp is a
  // single part and gives /p. A source outside the project gives its own folder.
  const fs::path relative = source.lexically_relative(project);
  if (relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) < 2) {
    return source.parent_path();
  }
  return project / *relative.begin();
}

// The include folders of a compile, absolute, in its order.
std::vector<fs::path> include_folders(const SourceCompile& compile) {
  std::vector<fs::path> folders;
  auto add = [&](const std::string& value) {
    const fs::path path = value;
    folders.push_back((path.is_absolute() ? path : compile.directory / path).lexically_normal());
  };
  // Starts at 1 to pass over the compiler. -isystem folders are not collected, and -iquote counts
  // only with its value as a separate word.
  for (size_t i = 1; i < compile.args.size(); ++i) {
    const std::string& word = compile.args[i];
    if ((word == "-I" || word == "-iquote") && i + 1 < compile.args.size()) {
      add(compile.args[++i]);
    } else if (word.size() > 2 && word.compare(0, 2, "-I") == 0) {
      add(word.substr(2));
    }
  }
  return folders;
}

// The macro's own headers of `source` (index `index`) added to `build`'s, from its dependency file.
void add_own_headers(const BuildFolder& folder, size_t index, PluginBuild* build) {
  const SourceCompile& compile = build->sources[index];
  const fs::path depfile = compile.object.string() + ".d";
  const std::string text = read_file_text(depfile);
  // An empty file and a missing one end up here alike, as both give no text to read headers from.
  if (text.empty()) {
    throw std::runtime_error("no dependency file " + depfile.string() + " of " + compile.source.filename().string() +
                             ", which says the headers it includes: build " + build->target + " first");
  }
  std::error_code ignored;
  const fs::path own = macro_folder(compile.source, folder.project);
  // Headers are told apart by their real path, so one reached through a link or by two spellings
  // is a single entry. The spelled path is kept beside it, because the compiler finds includes by
  // the name as written.
  const fs::path build_real = fs::weakly_canonical(folder.path, ignored);
  for (const fs::path& named : dependency_files(text)) {
    const fs::path spelled = (named.is_absolute() ? named : compile.directory / named).lexically_normal();
    const fs::path real = fs::weakly_canonical(spelled, ignored);
    // Leaves out the source itself, files outside the macro's folder, and generated files, with
    // the build folder tested both as given and by its real path.
    if (real == compile.source || !inside(real, own) || inside(real, build_real) || inside(real, folder.path)) continue;
    auto header = std::find_if(build->headers.begin(), build->headers.end(),
                               [&](const OwnHeader& h) { return h.file == real; });
    if (header == build->headers.end()) {
      build->headers.push_back({real, {}, {}});
      // Looked up again after push_back, which may move the vector's elements and so invalidate
      // the old iterator.
      header = build->headers.end() - 1;
    }
    header->sources.push_back(index);
    std::vector<fs::path> places;
    for (const fs::path& include : include_folders(compile)) {
      if (inside(spelled, include)) places.push_back(spelled.lexically_relative(include));
    }
    // The source's own folder counts as well, since quoted includes are looked up there without
    // any option.
    if (inside(spelled, compile.source.parent_path())) places.push_back(spelled.lexically_relative(compile.source.parent_path()));
    for (const fs::path& place : places) {
      if (std::find(header->include_paths.begin(), header->include_paths.end(), place) == header->include_paths.end()) {
        header->include_paths.push_back(place);
      }
    }
  }
}

// Words that make the compiler write beside its object: dependency files.
bool dependency_flag(const std::string& word) { return word == "-MD" || word == "-MMD"; }
// Each of these takes the next word as its value, so whoever drops one must drop two words.
bool dependency_option(const std::string& word) { return word == "-MF" || word == "-MT" || word == "-MQ"; }

}  // namespace

// Checks in turn the cache, the generator and the compile commands, and throws at the first that
// does not serve.
BuildFolder read_build_folder(const fs::path& build_dir) {
  BuildFolder folder;
  folder.path = fs::absolute(build_dir).lexically_normal();
  const fs::path& build = folder.path;
  const std::string cache = read_file_text(build / "CMakeCache.txt");
  if (cache.empty()) throw std::runtime_error(build.string() + " is no CMake build folder (it has no CMakeCache.txt)");
  folder.project = fs::path(cache_value(cache, "CMAKE_HOME_DIRECTORY")).lexically_normal();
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
    // Entries that give their command in another form than a "command" string are passed over.
    if (!entry.contains("command") || !entry.contains("file")) continue;
    SourceCompile compile;
    compile.directory = entry.value("directory", "");
    // Joining paths with / keeps an absolute `file` as it is and puts a relative one under the
    // directory.
    compile.source = (compile.directory / entry["file"].get<std::string>()).lexically_normal();
    compile.args = split_command_words(entry["command"].get<std::string>());
    // The last -o wins. An entry without one is dropped below, as its object's path is what ties a
    // compile to its target.
    for (size_t i = 0; i + 1 < compile.args.size(); ++i) {
      if (compile.args[i] == "-o") compile.object = (compile.directory / compile.args[i + 1]).lexically_normal();
    }
    if (!compile.object.empty()) folder.compiles.push_back(compile);
  }
  return folder;
}

// Goes through the targets the object paths reveal and reads each one's link.txt to see what it
// writes. Only the output's file name is compared, not its folder.
std::string plugin_target(const BuildFolder& folder, const std::string& file_name) {
  std::string found;
  bool found_counts = false;
  std::vector<std::string> seen;
  for (const SourceCompile& compile : folder.compiles) {
    // CMakeFiles/<target>.dir/ in the object's path names its target.
    const std::string object = compile.object.string();
    const size_t at = object.find("/CMakeFiles/");
    const size_t end = at == std::string::npos ? at : object.find(".dir/", at);
    if (end == std::string::npos) continue;
    // 12 is the length of "/CMakeFiles/". For /b/CMakeFiles/paircopy.dir/a.cpp.o, at is 2 and end
    // is 22, so the 8 characters from 14 are taken: paircopy.
    const std::string target = object.substr(at + 12, end - at - 12);
    const bool counts = std::find(compile.args.begin(), compile.args.end(), "--coverage") != compile.args.end();
    // Each target is judged once, by its first compile entry, which also decides whether it counts
    // as a coverage target.
    if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
    seen.push_back(target);
    const std::vector<std::string> link =
        split_command_words(read_file_text(compile.directory / ("CMakeFiles/" + target + ".dir/link.txt")));
    const auto output = std::find(link.begin(), link.end(), "-o");
    if (output == link.end() || output + 1 == link.end() || fs::path(*(output + 1)).filename() != file_name) continue;
    // The first match stands until a counting one turns up; after that nothing replaces it.
    if (found.empty() || (counts && !found_counts)) {
      found = target;
      found_counts = counts;
    }
  }
  return found.empty() ? fs::path(file_name).stem().string() : found;
}

// Fills the build in a fixed order: the sources first, because headers refer to them by index and
// the link folder is taken from them, then the headers, then the link command.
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
  // One source without --coverage is enough to refuse the whole plug-in.
  for (const SourceCompile& source : plugin.sources) {
    bool counts = false;
    for (const std::string& word : source.args) counts = counts || word == "--coverage";
    if (!counts) {
      throw std::runtime_error(build.string() + " is not a coverage build: " + source.source.filename().string() + " of " +
                               target + ".so is compiled without --coverage (configure it with cmake --preset " +
                               "coverage, -DMACRO_COVERAGE=ON, or add_macro_plugin(... COVERAGE))");
    }
  }
  for (size_t s = 0; s < plugin.sources.size(); ++s) add_own_headers(folder, s, &plugin);
  const fs::path link_file = plugin.link_directory / ("CMakeFiles/" + target + ".dir/link.txt");
  const std::string link = read_file_text(link_file);
  if (link.empty()) throw std::runtime_error("no link command of " + target + ".so: " + link_file.string() + " is missing");
  plugin.link_args = split_command_words(link);
  for (size_t i = 0; i + 1 < plugin.link_args.size(); ++i) {
    // The output is relative to the folder the link runs in, so it is resolved there and not
    // against the build folder.
    if (plugin.link_args[i] == "-o") plugin.plugin = (plugin.link_directory / plugin.link_args[i + 1]).lexically_normal();
  }
  if (plugin.plugin.empty()) throw std::runtime_error(link_file.string() + ": the link command names no output (-o)");
  return plugin;
}

// Copies the command word by word, dropping the output and dependency options, replacing the
// source and making relative paths absolute, since the new command runs in another folder. The new
// object is named at the end.
std::vector<std::string> compile_elsewhere(const SourceCompile& compile, const fs::path& source, const fs::path& object,
                                           const std::vector<fs::path>& first_includes) {
  std::vector<std::string> args;
  const std::vector<std::string>& in = compile.args;
  for (size_t i = 0; i < in.size(); ++i) {
    if (dependency_flag(in[i])) continue;
    if (dependency_option(in[i]) || in[i] == "-o") {
      ++i;
      continue;
    }
    // The source is recognized by its resolved path, however the command spells it. Word 0 is the
    // compiler and is exempt.
    if (i > 0 && (compile.directory / in[i]).lexically_normal() == compile.source) {
      args.push_back(source.string());
      continue;
    }
    if (path_option(in[i]) && i + 1 < in.size()) {
      args.push_back(in[i]);
      const fs::path value = in[++i];
      // Options with a separate value are handled as a pair, so the value can't be taken for a
      // word of its own.
      args.push_back(value.is_absolute() ? value.string() : (compile.directory / value).lexically_normal().string());
      continue;
    }
    args.push_back(i == 0 ? in[i] : absolute_path_word(in[i], compile.directory));
    if (i == 0) {
      // Added right after the compiler because folders of one kind are searched in command order,
      // and these have to win over the build's. -iquote serves quoted includes and -I the
      // angle-bracket ones. The source's own folder comes after them, so a mutated header's copy
      // is found before the original.
      for (const fs::path& include : first_includes) args.insert(args.end(), {"-iquote", include.string()});
      for (const fs::path& include : first_includes) args.insert(args.end(), {"-I", include.string()});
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

// Unlike compile_elsewhere(), this leaves relative paths as they are, so they hold only when
// resolved against compile.directory.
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

// Each word is resolved against the link folder before the lookup, so the keys of `replaced` must
// be absolute and normalized, as SourceCompile::object is: CMakeFiles/x.dir/a.cpp.o linked in /b
// is looked up as /b/CMakeFiles/x.dir/a.cpp.o. Words without a replacement stay as they were,
// relative ones included, so the command has to run in link_directory.
std::vector<std::string> link_elsewhere(const PluginBuild& build, const std::map<fs::path, fs::path>& replaced,
                                        const fs::path& plugin) {
  std::vector<std::string> args;
  for (size_t i = 0; i < build.link_args.size(); ++i) {
    const std::string& word = build.link_args[i];
    if (word == "-o" && i + 1 < build.link_args.size()) {
      args.push_back("-o");
      args.push_back(plugin.string());
      // Steps over the build's own output name, so the plug-in it made is not overwritten.
      ++i;
    } else if (const auto r = replaced.find((build.link_directory / word).lexically_normal()); r != replaced.end()) {
      args.push_back(r->second.string());
    } else {
      args.push_back(word);
    }
  }
  return args;
}

}  // namespace panelsim::mutation
