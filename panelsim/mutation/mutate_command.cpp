#include "panelsim/mutation/mutate_command.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "panelsim/mutation/child_process.h"
#include "panelsim/mutation/mutant_trial.h"
#include "panelsim/mutation/mutation_points.h"
#include "panelsim/mutation/mutation_report.h"
#include "panelsim/mutation/plugin_build.h"
#include "panelsim/mutation/stop_request.h"
#include "panelsim/mutation/suite_run.h"
#include "panelsim/project/project_file.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/text/shown_path.h"

namespace panelsim::mutation {
namespace {

namespace fs = std::filesystem;

// A reason to stop before any mutant: said as "panelsim mutate: <what>", status 2.
class MutateRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kScratchPrefix = ".mutate-";

// The scratch folder under BUILD, .mutate-<pid>, removed when the run ends however it ends. One
// that a killed run left (its process is gone) is removed by the next.
class ScratchFolder {
 public:
  explicit ScratchFolder(const fs::path& build) : path_(build / (kScratchPrefix + std::to_string(::getpid()))) {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(build, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kScratchPrefix, 0) != 0) continue;
      const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kScratchPrefix)));
      if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ignored);
    }
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The lines of each file that the coverage run ran in each plug-in, and those it never ran, from
// the coverage report's per-macro counts (counts/<target>.json); a line it does not list is taken
// as run. Files by their real paths: a header is counted where the compiler found it.
struct LinesRun {
  std::map<std::string, std::map<std::string, std::map<int, bool>>> by_target;  // target -> file -> line -> ran
  bool never_ran(const std::string& target, const fs::path& file, int line) const {
    const auto t = by_target.find(target);
    if (t == by_target.end()) return false;
    std::error_code ignored;
    const auto f = t->second.find(fs::weakly_canonical(file, ignored).string());
    if (f == t->second.end()) return false;
    const auto l = f->second.find(line);
    return l != f->second.end() && !l->second;
  }
};

LinesRun read_lines_run(const fs::path& coverage, const std::vector<std::string>& targets) {
  LinesRun lines;
  for (const std::string& target : targets) {
    const std::string text = read_file_text(coverage / "counts" / (target + ".json"));
    if (text.empty()) continue;
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("files")) continue;
    for (const nlohmann::json& file : document["files"]) {
      std::error_code ignored;
      const std::string real = fs::weakly_canonical(fs::path(file.value("file", "")), ignored).string();
      auto& by_line = lines.by_target[target][real];
      for (const nlohmann::json& line : file.value("lines", nlohmann::json::array())) {
        if (line.value("gcovr/noncode", false)) continue;
        bool& ran = by_line.try_emplace(line.value("line_number", 0), false).first->second;
        ran = ran || line.value("count", 0) > 0;
      }
    }
  }
  return lines;
}

// The points of one source, or of `header` (not empty) that it includes, from the points program.
std::vector<MutationPoint> find_points(const fs::path& program, const SourceCompile& source, const fs::path& header,
                                       const fs::path& scratch, int stop_fd) {
  ChildCommand command;
  command.args = {program.string()};
  if (!header.empty()) command.args.insert(command.args.end(), {"--in", header.string()});
  command.args.insert(command.args.end(), {source.source.string(), "--"});
  for (const std::string& arg : parser_arguments(source)) command.args.push_back(arg);
  command.directory = source.directory;
  command.output = scratch / "points.json";
  command.error_output = scratch / "points.log";
  const ChildEnd end = run_child(command, stop_fd);
  if (end.how == ChildEnd::How::kStopped) return {};
  if (!end.problem.empty()) throw MutateRefused(end.problem);
  if (!end.exited_with(0)) {
    throw MutateRefused(shown_path(header.empty() ? source.source : header) + ": " + program.filename().string() +
                        " ended with status " + std::to_string(end.code) + ":\n" +
                        output_tail(read_file_text(scratch / "points.log"), 10));
  }
  const fs::path& file = header.empty() ? source.source : header;
  return parse_points(read_file_text(command.output), file, read_file_text(file));
}

// Runs the suite on the unmutated plug-ins: with coverage (which lines run), or as each mutant
// will be run (--fail-fast, the mutants' -j), which gives the suite's time. Either must pass.
double run_unmutated(const fs::path& scenarios, const std::string& filter, const fs::path& plugin_dir, int jobs,
                     const fs::path& coverage, const fs::path& scratch, int stop_fd) {
  const bool with_coverage = !coverage.empty();
  SuiteRun run;
  run.scenarios = scenarios;
  run.plugin_dir = plugin_dir;
  run.jobs = jobs;
  run.gcov_prefix = scratch / "unmutated-counts";
  run.cases = scratch / (with_coverage ? "coverage-cases" : "timed-cases");
  run.log = scratch / (with_coverage ? "coverage.log" : "timed.log");
  run.coverage = coverage;
  run.fail_fast = !with_coverage;
  run.filter = filter;
  const SuiteOutcome outcome = run_suite(run, stop_fd);
  if (outcome.end.how == ChildEnd::How::kStopped) return 0;
  if (!outcome.end.exited_with(0)) {
    throw MutateRefused("the suite does not pass on the unmutated plug-ins of " + shown_path(plugin_dir) +
                        (with_coverage ? " (with --coverage)" : "") + "; mutants are tried against a passing suite:\n" +
                        output_tail(outcome.output.empty() ? outcome.end.problem : outcome.output, 12));
  }
  return outcome.end.seconds;
}

// The first phase: the scenario file, its project and the plug-in build of each macro to mutate.
struct Plan {
  std::string suite;
  std::vector<std::string> targets;
  fs::path plugin_dir;  // where the build links the plug-ins
};

Plan read_plan(const MutateOptions& options, const fs::path& build, MutationRun* run) {
  Plan plan;
  Project project;
  try {
    const scenario::Scenario suite = scenario::load_scenario(run->scenarios);
    plan.suite = suite.suite;
    project = load_project(fs::absolute(suite.project));
  } catch (const std::exception& error) {
    throw MutateRefused(error.what());
  }
  if (!fs::is_directory(build)) throw MutateRefused("--build-dir " + options.build.string() + ": no such folder");
  const BuildFolder build_folder = read_build_folder(build);
  for (const MacroConfig& macro : project.macros) {
    if (!options.macro.empty() && macro.name != options.macro) continue;
    const std::string target = plugin_target(build_folder, macro.plugin.filename().string());
    try {
      run->builds[macro.name] = read_plugin_build(build_folder, target);
    } catch (const std::runtime_error& error) {
      throw MutateRefused("macro " + macro.name + ": " + error.what());
    }
    run->macros.push_back(macro.name);
    plan.targets.push_back(target);
  }
  if (run->macros.empty()) {
    std::string names;
    for (const MacroConfig& macro : project.macros) names += (names.empty() ? "" : ", ") + macro.name;
    throw MutateRefused("--macro " + options.macro + ": the project has no such macro (it has: " + names + ")");
  }
  plan.plugin_dir = run->builds[run->macros.front()].plugin.parent_path();
  return plan;
}

// Runs `work(slot, n)` for n in [0, count), each slot on a thread of its own taking the next n,
// until the count or a stop.
void in_slots(std::vector<std::unique_ptr<TrialSlot>>& slots, size_t count, const StopRequest& stop,
              const std::function<void(TrialSlot&, size_t)>& work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (auto& slot : slots) {
    threads.emplace_back([&, slot = slot.get()] {
      for (size_t n = next++; n < count && stop.signal() == 0; n = next++) work(*slot, n);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// The last phase but the reports: each source compiled unmutated once, then the mutants of
// `to_try`, `slots` at once.
void try_mutants(MutationRun& run, const std::vector<size_t>& to_try, int slots, const TrialSettings& settings,
                 const fs::path& scratch, const StopRequest& stop) {
  // The slots' folders: names of one length, so that their masks in the objects line up.
  const std::string digits = std::to_string(slots - 1);
  std::vector<std::unique_ptr<TrialSlot>> trial_slots;
  for (int k = 0; k < slots; ++k) {
    std::string number = std::to_string(k);
    number.insert(0, digits.size() - number.size(), '0');
    trial_slots.push_back(std::make_unique<TrialSlot>(scratch / ("slot-" + number), settings));
  }
  struct Compile {
    const PluginBuild* build;
    size_t source;
    int header;  // -1: the source alone
  };
  std::vector<Compile> sources;
  for (const std::string& macro : run.macros) {
    const PluginBuild& build = run.builds[macro];
    for (size_t s = 0; s < build.sources.size(); ++s) sources.push_back({&build, s, -1});
    for (size_t h = 0; h < build.headers.size(); ++h) {
      for (size_t s : build.headers[h].sources) sources.push_back({&build, s, static_cast<int>(h)});
    }
  }
  std::vector<OriginalSource> compiled(sources.size());
  in_slots(trial_slots, to_try.empty() ? 0 : sources.size(), stop, [&](TrialSlot& slot, size_t n) {
    compiled[n] = slot.compile_original(*sources[n].build, sources[n].source, sources[n].header);
  });
  std::map<std::string, OriginalSource> originals;
  for (size_t n = 0; n < sources.size(); ++n) {
    originals[original_key(*sources[n].build, sources[n].source, sources[n].header)] = compiled[n];
  }
  in_slots(trial_slots, to_try.size(), stop, [&](TrialSlot& slot, size_t n) {
    Mutant& m = run.mutants[to_try[n]];
    const PluginBuild& plugin = run.builds.at(m.macro);
    try {
      slot.run(plugin, originals, &m);
    } catch (const std::exception& error) {  // an object that cannot be read, a file that cannot be written
      m.result = MutantResult::kRunError;
      m.detail = error.what();
    }
  });
}

}  // namespace

int64_t mutant_bound_ms(double suite_seconds) {
  // Five times the suite's own time, for a machine busy with the other mutants, and two seconds
  // for the start of panelsim and its case processes.
  return 2000 + static_cast<int64_t>(suite_seconds * 5000);
}

int run_mutate(const MutateOptions& options, std::ostream& out, std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  try {
    const int jobs = options.jobs > 0 ? options.jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    MutationRun run;
    run.scenarios = fs::absolute(options.scenarios);
    const fs::path build = fs::absolute(options.build).lexically_normal();
    const Plan plan = read_plan(options, build, &run);
    const fs::path program = points_program();
    const fs::path output = fs::absolute(options.output.empty() ? build / "mutation" / plan.suite : options.output);
    fs::create_directories(output);

    const StopRequest stop;
    const ScratchFolder scratch(build);
    // A header's points are asked for once, parsed with the first source that includes it; a
    // header shared by two macros gives mutants of each.
    std::map<fs::path, std::vector<MutationPoint>> header_points;
    for (const std::string& macro : run.macros) {
      const PluginBuild& plugin = run.builds[macro];
      auto add = [&](size_t source, int header, const std::vector<MutationPoint>& points) {
        for (const MutationPoint& point : points) {
          Mutant mutant;
          mutant.macro = macro;
          mutant.source = source;
          mutant.header = header;
          mutant.point = point;
          run.mutants.push_back(mutant);
        }
      };
      for (size_t s = 0; s < plugin.sources.size() && stop.signal() == 0; ++s) {
        add(s, -1, find_points(program, plugin.sources[s], {}, scratch.path(), stop.fd()));
      }
      for (size_t h = 0; h < plugin.headers.size() && stop.signal() == 0; ++h) {
        const OwnHeader& header = plugin.headers[h];
        auto found = header_points.find(header.file);
        if (found == header_points.end()) {
          const SourceCompile& includer = plugin.sources[header.sources.front()];
          found = header_points.emplace(header.file, find_points(program, includer, header.file, scratch.path(), stop.fd())).first;
        }
        add(header.sources.front(), static_cast<int>(h), found->second);
      }
    }
    if (stop.signal() == 0) run_unmutated(run.scenarios, options.filter, plan.plugin_dir, jobs, output / "coverage", scratch.path(),
                                         stop.fd());
    const LinesRun lines = read_lines_run(output / "coverage", plan.targets);
    std::vector<size_t> to_try;
    for (size_t i = 0; i < run.mutants.size(); ++i) {
      Mutant& m = run.mutants[i];
      if (lines.never_ran(run.builds[m.macro].target, mutant_file(run, m), m.point.line)) {
        m.result = MutantResult::kNotRun;
      } else {
        to_try.push_back(i);
      }
    }
    // Mutants side by side, each suite run with what is left of -j (runs that stop at their first
    // failing case gain less from cases side by side than from mutants side by side).
    const int slots = std::max(1, std::min<int>(jobs, static_cast<int>(to_try.size())));
    const int suite_jobs = std::max(1, jobs / slots);
    double suite_seconds = 0;
    if (stop.signal() == 0) {
      suite_seconds =
          run_unmutated(run.scenarios, options.filter, plan.plugin_dir, suite_jobs, {}, scratch.path(), stop.fd());
    }
    run.bound_ms = mutant_bound_ms(suite_seconds);
    out << "panelsim mutate: " << run.mutants.size() << " mutants of " << run.macros.size()
        << (run.macros.size() == 1 ? " macro" : " macros") << ", " << to_try.size() << " on lines that the suite runs; "
        << slots << " at once, each run bounded by " << run.bound_ms << " ms\n";
    out.flush();
    const TrialSettings settings{run.scenarios, plan.plugin_dir, suite_jobs, run.bound_ms, options.filter, stop.fd()};
    try_mutants(run, to_try, slots, settings, scratch.path(), stop);

    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_console_report(out, run);
    if (const std::string problem = write_reports(output, run); !problem.empty()) {
      err << "panelsim mutate: " << problem << "\n";
      return 2;
    }
    out << "mutation report: " << shown_file(output / "mutants.html") << ", " << shown_file(output / "mutants.json")
        << " (coverage: " << shown_file(output / "coverage" / "index.html") << ")\n";
    if (stop.signal() != 0) {
      size_t not_tried = 0;
      for (const Mutant& m : run.mutants) not_tried += m.result == MutantResult::kNotTried;
      out << "stopped by " << (stop.signal() == SIGINT ? "SIGINT" : "SIGTERM") << ": " << not_tried
          << " mutants not tried\n";
      return 128 + stop.signal();
    }
    return 0;
  } catch (const std::runtime_error& error) {  // MutateRefused, and what the build folder's files say
    err << "panelsim mutate: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace panelsim::mutation
