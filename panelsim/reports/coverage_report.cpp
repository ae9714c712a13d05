#include "panelsim/reports/coverage_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "panelsim/reports/folder_mark.h"
#include "panelsim/reports/coverage_paths.h"
#include "panelsim/reports/gcovr_runner.h"
#include "panelsim/triggers/duration_text.h"

namespace panelsim::scenario {
namespace {

namespace fs = std::filesystem;

constexpr char kCounts[] = "counts";  // libgcov's .gcda files, under the object files' own paths
// What shows that DIR holds panelsim's report, so that the next report may replace it.
constexpr char kMark[] = ".panelsim-coverage";
constexpr char kMarkText[] =
    "# panelsim test --coverage: this folder holds panelsim's coverage report; the next report replaces\n"
    "# index*.html, index.css, cobertura.xml and counts/ here, and nothing else\n";
// The logs that a report of a panelsim before the mark left in DIR/counts.
const std::vector<std::string> kEarlierLogs = {"gcovr.log", "report.log"};

// The files of a report, which the next report replaces: the HTML pages and their style sheet,
// the XML and the counts.
bool report_file(const std::string& name) {
  const bool page = name.rfind("index.", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0;
  return page || name == "index.css" || name == kCoverageCobertura || name == kCounts;
}

// DIR as the report's: refused when it holds files of another's; marked when it is not yet.
std::string take_folder(const fs::path& dir) {
  std::error_code ec;
  bool earlier_logs = false;
  for (const std::string& log : kEarlierLogs) earlier_logs = earlier_logs || fs::is_regular_file(dir / kCounts / log, ec);
  // A panelsim before the mark left its report files, with its logs among the counts.
  const FolderContents contents = read_folder_contents(dir, kMark, [earlier_logs](const fs::directory_entry& entry) {
    return earlier_logs && report_file(entry.path().filename().string());
  });
  if (!contents.problem.empty()) return "--coverage " + dir.string() + ": " + contents.problem;
  if (!contents.foreign.empty()) {
    return "--coverage " + dir.string() + ": the folder holds files of its own (" + first_names(contents.foreign) +
           ") and no mark of an earlier coverage report (" + kMark + "); name an empty or new folder";
  }
  if (contents.marked) return "";
  const fs::path mark = dir / kMark;
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  const ssize_t length = static_cast<ssize_t>(sizeof kMarkText - 1);
  const bool written = fd >= 0 && ::write(fd, kMarkText, sizeof kMarkText - 1) == length;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!written) return "--coverage: cannot write " + mark.string() + ": " + std::strerror(error);
  return "";
}

// The toolkit's public headers are the library's, not the macro's; nor is the system's code.
const std::vector<std::string> kNotTheMacros = {"/.*/macro_runtime/", "/usr/"};

// Started before the cases, so that gcovr's interpreter has loaded it by the time they end.
GcovrRunner g_gcovr;

// The folder of the target whose objects a count file belongs to, CMakeFiles/<target>.dir (its
// sources' objects may lie in subfolders); empty when the file lies in no such folder.
fs::path target_folder_of(const fs::path& object_path) {
  fs::path folder;
  std::string previous;
  for (const fs::path& part : object_path) {
    folder /= part;
    if (previous == "CMakeFiles" && part.extension() == ".dir") return folder;
    previous = part.string();
  }
  return {};
}

// The plug-in that a target folder's objects are linked into, by its name without .so: the output
// of the target's link command (link.txt of a Makefile build), so that a counting copy built
// under another target name (paircopy_counted linking paircopy.so) counts for its macro; the
// target's own name when there is no such command.
std::string plugin_of_target(const fs::path& target_folder) {
  std::ifstream link(target_folder / "link.txt");
  for (std::string word, previous; link >> word; previous = word) {
    if (previous == "-o") return fs::path(word).stem().string();
  }
  return target_folder.stem().string();
}

// The deepest folder that holds every one of `folders`.
fs::path common_folder(const std::vector<fs::path>& folders) {
  fs::path common;
  for (const fs::path& folder : folders) {
    if (common.empty()) {
      common = folder;
      continue;
    }
    fs::path shared;
    for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b) {
      shared /= *a;
    }
    common = shared;
  }
  return common.empty() ? fs::path("/") : common;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// gcovr's figure, "-" where there is nothing to count (a macro without branches).
std::string percent_text(const nlohmann::json& summary, const char* total, const char* percent) {
  if (summary.value(total, 0) == 0) return "    - ";
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f %%", summary.value(percent, 0.0));
  return text;
}

}  // namespace

std::string start_coverage(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return "--coverage: cannot make " + dir.string() + ": " + ec.message();
  if (const std::string problem = take_folder(dir); !problem.empty()) return problem;
  // Only what an earlier report wrote: the user may have put other files beside it since.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (report_file(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
  }
  fs::create_directories(dir / kCounts, ec);
  if (ec) return "--coverage: cannot make " + (dir / kCounts).string() + ": " + ec.message();
  if (const std::string problem = g_gcovr.start(dir / kCounts / "gcovr.log"); !problem.empty()) return problem;
  // libgcov reads it when it writes a plug-in's counts: the case processes inherit it.
  ::setenv("GCOV_PREFIX", (dir / kCounts).c_str(), 1);
  ::unsetenv("GCOV_PREFIX_STRIP");
  return "";
}

std::string write_coverage(const fs::path& dir, const std::vector<CoveredMacro>& macros,
                           const fs::path& scenario_folder, const fs::path& plugin_folder,
                           const CoverageLimits& limits, std::ostream& out) {
  GcovrLimits gcovr_limits;
  if (limits.timeout_ms > 0) {
    gcovr_limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeout_ms);
  }
  gcovr_limits.stop_fd = limits.stop_fd;
  gcovr_limits.stop_signal = limits.stop_signal;
  gcovr_limits.bound = triggers::duration_text(limits.timeout_ms) + " (the bound of " + kCoverageTimeoutOption + ")";
  const fs::path counts = dir / kCounts;
  struct StopGcovr {
    ~StopGcovr() { g_gcovr.stop(); }
  } stop_gcovr;
  // gcov reads a count file beside the notes file that the compiler wrote with the object: link
  // each build's notes file in beside the counts.
  std::map<std::string, fs::path> target_folders;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(counts, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() != ".gcda") continue;
    const fs::path object_path = "/" / it->path().lexically_relative(counts);
    const fs::path notes = fs::path(object_path).replace_extension(".gcno");
    if (!fs::exists(notes)) {
      return "--coverage: " + it->path().string() + " has no notes file " + notes.string() +
             " (the plug-in's build was removed or cleaned)";
    }
    const fs::path link = fs::path(it->path()).replace_extension(".gcno");
    std::error_code link_ec;
    fs::remove(link, link_ec);
    fs::create_symlink(notes, link, link_ec);
    if (link_ec) return "--coverage: cannot link " + notes.string() + " to " + link.string() + ": " + link_ec.message();
    const fs::path target_folder = target_folder_of(object_path);
    if (!target_folder.empty()) target_folders[plugin_of_target(target_folder)] = counts / target_folder.relative_path();
  }
  if (ec) return "--coverage: cannot read " + counts.string() + ": " + ec.message();
  if (target_folders.empty()) {
    return "--coverage: no plug-in wrote counts to " + counts.string() + ": the plug-ins of " +
           plugin_folder.string() +
           " are built without coverage (build them with -DMACRO_COVERAGE=ON, or the coverage preset, "
           "and name their folder with --plugin-dir)";
  }

  // One gcovr a macro, all at once, each in a folder of its own for gcov's scratch files (the
  // macros share headers): its summary, and its lines for the report of all. The folder is its
  // root too, which holds no source: every file keeps its absolute name.
  std::vector<std::string> filters = {"--filter", "/"};
  for (const std::string& pattern : kNotTheMacros) filters.insert(filters.end(), {"--exclude", pattern});
  struct MacroRun {
    const CoveredMacro* macro;
    fs::path lines, summary;
  };
  std::vector<MacroRun> runs;
  std::vector<GcovrCommand> macro_commands;
  std::vector<const CoveredMacro*> uncounted;
  std::error_code canonical_ec;  // the sources' names are their files' own, so are the folders'
  std::vector<fs::path> report_folders = {fs::weakly_canonical(scenario_folder, canonical_ec)};
  if (canonical_ec) report_folders = {scenario_folder};
  std::vector<std::string> report = {"--html-details", (dir / kCoverageHtml).string(),
                                     "--cobertura", (dir / kCoverageCobertura).string(),
                                     "--html-title", "Coverage of the macros by their scenarios"};
  for (const CoveredMacro& macro : macros) {
    const auto found = target_folders.find(macro.target);
    if (found == target_folders.end()) {
      uncounted.push_back(&macro);
      continue;
    }
    const fs::path target_folder = "/" / found->second.lexically_relative(counts);
    const fs::path project = project_of_build(target_folder);
    report_folders.push_back(project.empty() ? target_folder : project);
    const fs::path scratch = counts / (macro.target + ".gcov");
    fs::create_directories(scratch, ec);
    if (ec) return "--coverage: cannot make " + scratch.string() + ": " + ec.message();
    MacroRun run{&macro, counts / (macro.target + ".json"), counts / (macro.target + ".summary.json")};
    std::vector<std::string> arguments = {"--root", scratch.string(), "--json", run.lines.string(),
                                          "--json-summary", run.summary.string()};
    arguments.insert(arguments.end(), filters.begin(), filters.end());
    arguments.push_back(found->second.string());
    macro_commands.push_back({arguments, counts / (macro.target + ".log")});
    runs.push_back(run);
    report.insert(report.end(), {"--add-tracefile", run.lines.string()});
  }
  if (runs.empty()) return "--coverage: the counts in " + counts.string() + " belong to no macro of the project";
  if (const std::string failure = g_gcovr.run(macro_commands, gcovr_limits); !failure.empty()) return "--coverage: " + failure;
  for (const MacroRun& run : runs) {
    if (const std::string problem = name_sources_by_their_files(run.lines); !problem.empty()) {
      return "--coverage: " + problem;
    }
  }
  // The report of all merges the macros' lines (no gcov run): its file names are relative to
  // the folder that holds the scenario file and the projects of the plug-ins' builds.
  report.insert(report.begin(), {"--root", common_folder(report_folders).string()});
  if (const std::string failure = g_gcovr.run({{report, counts / "report.log"}}, gcovr_limits); !failure.empty()) {
    return "--coverage: " + failure;
  }

  size_t width = 0;
  for (const CoveredMacro& macro : macros) width = std::max(width, macro.name.size());
  for (const MacroRun& run : runs) {
    nlohmann::json summary;
    try {
      summary = nlohmann::json::parse(file_text(run.summary));
    } catch (const nlohmann::json::exception& error) {
      return "--coverage: cannot read gcovr's " + run.summary.string() + ": " + error.what();
    }
    std::string name = run.macro->name;
    name.resize(width, ' ');
    out << name << "  lines " << percent_text(summary, "line_total", "line_percent")
        << "  branches " << percent_text(summary, "branch_total", "branch_percent") << "\n";
  }
  for (const CoveredMacro* macro : uncounted) {
    std::string name = macro->name;
    name.resize(width, ' ');
    out << name << "  no counts: its plug-in is built without coverage\n";
  }
  out << "coverage report: " << (dir / kCoverageHtml).string() << ", " << (dir / kCoverageCobertura).string() << "\n";
  return "";
}

}  // namespace panelsim::scenario
