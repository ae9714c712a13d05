/*
 * Carries the replay command from its options to an exit status. run_replay() reads the recording,
 * finds the project and checks its hash, loads it and has a plan made from both. The plan's
 * scenario text is then either written to a file or passed to replay(), which parses it, runs it
 * as a case in a temporary folder and prints where the result parts from the recording. Mistakes
 * on the way are thrown, and run_replay() turns the three kinds it catches into a message on err
 * and status 2.
 */
#include "panelsim/replay/replay_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "panelsim/project/project_error.h"
#include "panelsim/project/project_file.h"
#include "panelsim/recording/project_hash.h"
#include "panelsim/replay/recording_reader.h"
#include "panelsim/replay/replay_check.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/test_run/case_run.h"
#include "panelsim/test_run/step_run.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/shown_path.h"

namespace panelsim::replay {
namespace {

namespace fs = std::filesystem;

// A mistake that stops the replay before it runs (exit status 2).
class ReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most differences listed after the first.
constexpr size_t kMoreDifferencesShown = 9;

// Tries --project, then an absolute recorded path, then the two places a relative one may mean.
// The first two are returned without a look at the disk; check_hash() reports a file that cannot
// be read.
fs::path recorded_project(const ReplayOptions& options, const Recording& recording) {
  if (!options.project.empty()) return fs::absolute(options.project);
  const fs::path named = recording.header.project;
  if (named.is_absolute()) return named;
  // As given on the command line of the session: from the folder it ran in, which is most often
  // this one, else from beside the recording.
  std::error_code ec;
  // The error_code overload answers false for a path that cannot be examined instead of throwing,
  // so the search goes on to the next place.
  if (fs::is_regular_file(named, ec)) return fs::absolute(named);
  const fs::path beside = fs::absolute(options.recording).parent_path() / named;
  if (fs::is_regular_file(beside, ec)) return beside;
  throw ReplayError(recording.file + ":1: the recorded project " + input_excerpt(recording.header.project) +
                    " is neither in this folder nor beside the recording; name it with --project FILE");
}

// A warning, or with --strict an error: the project is not the one recorded.
void check_hash(const ReplayOptions& options, const Recording& recording, const fs::path& project, std::ostream& err) {
  const std::optional<std::string> hash = file_sha256_hex(project);
  if (!hash) throw ReplayError("cannot read the project file " + shown_path(project));
  // The whole hashes are compared; the message shows only the first 12 digits of each.
  if (*hash == recording.header.project_sha256) return;
  const std::string message = recording.file + ":1: the project file " + shown_path(project) +
                              " differs from the one recorded (SHA-256 " + hash->substr(0, 12) + "..., the recording's " +
                              bounded_text(recording.header.project_sha256.substr(0, 12), 12) + "...)";
  if (options.strict) throw ReplayError(message + "; --strict refuses it");
  err << "panelsim replay: warning: " << message << "\n";
}

// A folder of its own for the case, removed with it; the process's folder is given back.
class CaseFolder {
 public:
  CaseFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() replaces the six X in place, so root_ can take
    // the pattern only after the call.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/panelsim-replay-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw ReplayError("cannot make a folder for the replay: " + std::string(std::strerror(errno)));
    root_ = pattern;
    // A descriptor, not a path, so that the destructor can return to this folder even if it is
    // renamed meanwhile. Close-on-exec keeps it out of programs that are started.
    cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  // Goes back to the former folder before removing the tree, which may hold the current one.
  // remove_all() takes an error_code because an exception must not leave a destructor.
  ~CaseFolder() {
    if (cwd_ >= 0) {
      if (::fchdir(cwd_) != 0) {}  // nothing better to do: the folder is gone either way
      ::close(cwd_);
    }
    if (null_ >= 0) ::close(null_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;
  // Only names a path under root_; the constructor creates neither this folder nor the working
  // one.
  fs::path case_folder() const { return root_ / "case"; }
  // Where the case runs; it becomes case_folder() when the case keeps what it left.
  fs::path working_folder() const { return root_ / "work"; }
  // The descriptor still belongs to this object and is closed with it, so users must not close it
  // or outlive the object. It is -1 if /dev/null could not be opened.
  int console() const { return null_; }

 private:
  fs::path root_;
  int cwd_ = -1;
  int null_ = -1;
};

std::string counts_text(const ReplayPlan& plan) {
  std::string text = std::to_string(plan.run_count) + (plan.run_count == 1 ? " run, " : " runs, ") +
                     std::to_string(plan.device_write_count) + (plan.device_write_count == 1 ? " device write, " : " device writes, ") +
                     std::to_string(plan.outside_write_count) + (plan.outside_write_count == 1 ? " outside write, " : " outside writes, ") +
                     std::to_string(plan.end_register_count) + (plan.end_register_count == 1 ? " register" : " registers") +
                     " at the end";
  // Sends are named only when there are some, unlike the other counts, which are shown even at 0.
  if (plan.send_count > 0) text += ", " + std::to_string(plan.send_count) + (plan.send_count == 1 ? " send" : " sends");
  return text;
}

int write_scenario(const ReplayOptions& options, const Recording& recording, const ReplayPlan& plan, std::ostream& out) {
  std::ofstream file(options.to_scenario, std::ios::binary | std::ios::trunc);
  file << plan.scenario_text;
  // Closed before the test, because buffered text may reach the disk only now, and a failure of
  // that shows in the stream's state.
  file.close();
  if (!file) throw ReplayError("cannot write " + shown_path(options.to_scenario) + ": " + std::strerror(errno));
  out << "replay: wrote " << shown_path(options.to_scenario) << ": a case of " << plan.step_count << " steps from "
      << recording.file << " (" << counts_text(plan) << "); run it with: panelsim test " << shown_path(options.to_scenario)
      << "\n";
  return 0;
}

// What the scenario file's `project` says: the project relative to the file's folder.
std::string project_key(const ReplayOptions& options, const fs::path& project_file) {
  // Without an output file the project's own path is used. With one, a project /a/p/x.toml and a
  // scenario in /a/s give "../p/x.toml".
  if (options.to_scenario.empty()) return project_file.string();
  const std::string key = fs::relative(project_file, fs::absolute(options.to_scenario).parent_path()).string();
  // fs::relative() returns an empty path when it finds no relative one; the full path is used
  // then.
  return key.empty() ? project_file.string() : key;
}

// Runs the plan from its scenario text, the same text that --to-scenario writes, so both ways
// describe one case. Returns 0 or 1 by the divergences; what keeps the case from running is
// thrown.
int replay(const ReplayOptions& options, const Recording& recording, const Project& project, const ReplayPlan& plan,
           std::ostream& out) {
  scenario::Scenario read;
  try {
    // Parsed from memory, with a path beside the recording passed along for the text.
    read = scenario::parse_scenario(plan.scenario_text, fs::absolute(options.recording).string() + ".scenarios.toml");
    scenario::check_steps_against_project(read.cases.front(), project);
  } catch (const scenario::ScenarioError& error) {
    throw ReplayError(recording.file + ": the recording makes no case that this project runs: " + error.what());
  }
  // A reference into `read`, which must therefore live until the case has run.
  const scenario::Case& c = read.cases.front();
  // Declared before `working`, so it is destroyed after it: the folder is removed only once
  // WorkingFolder is done with it.
  CaseFolder folder;
  scenario::WorkingFolder working(folder.working_folder());
  ReplayWatch watch;
  scenario::CaseSettings settings;
  settings.working = &working;
  settings.folder = folder.case_folder();
  if (!options.plugin_dir.empty()) settings.plugin_dir = fs::absolute(options.plugin_dir);
  settings.console_fd = folder.console();
  // One object takes both roles, since it credits each device write to the run it last saw start.
  settings.run_watch = &watch;
  settings.write_watch = &watch;
  const scenario::CaseReport report = scenario::run_case(project, c, settings);
  // A case that could not run proves nothing about the recording, so it ends as status 2 and not
  // as a difference.
  if (report.verdict == scenario::Verdict::kError) throw ReplayError(recording.file + ": the replay could not run: " + report.error);
  const std::vector<Divergence> found = divergences(plan, watch, report);
  if (found.empty()) {
    out << "replay: " << recording.file << ": " << counts_text(plan) << " as recorded\n";
    return 0;
  }
  out << "replay: " << recording.file << ": at " << replay_time_text(found.front().at_ms) << " " << found.front().text << "\n";
  // With 12 differences the first has its own line, nine follow here, and the next line says "...
  // and 2 more" (12 - 9 - 1).
  for (size_t i = 1; i < found.size() && i <= kMoreDifferencesShown; ++i) {
    out << "  then at " << replay_time_text(found[i].at_ms) << " " << found[i].text << "\n";
  }
  if (found.size() > kMoreDifferencesShown + 1) out << "  ... and " << found.size() - kMoreDifferencesShown - 1 << " more\n";
  for (const std::string& line : report.run_report) out << "  " << line << "\n";
  out << "replay: " << recording.file << ": differs from the recording (" << found.size()
      << (found.size() == 1 ? " difference" : " differences") << ")\n";
  return 1;
}

}  // namespace

// Each way through the try block returns, so the 2 at the end is reached only after a catch. Other
// kinds of exception pass on to the caller.
int run_replay(const ReplayOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const Recording recording = read_recording(options.recording, shown_path(options.recording));
    for (const std::string& warning : recording.warnings) err << "panelsim replay: warning: " << warning << "\n";
    const fs::path project_file = recorded_project(options, recording);
    // Comes before the loading, so that a changed project is reported even when it no longer
    // loads.
    check_hash(options, recording, project_file, err);
    Project project = load_project(project_file);
    // The case runs in a folder of its own, where a relative directory would lead elsewhere.
    project.dir = fs::absolute(project.dir);
    const ReplayPlan plan = plan_replay(recording, project, project_key(options, project_file), options.tolerance_ms);
    // Notes and warnings go to err, which keeps out for the result.
    for (const std::string& note : plan.notes) err << "panelsim replay: note: " << note << "\n";
    if (!options.to_scenario.empty()) return write_scenario(options, recording, plan, out);
    return replay(options, recording, project, plan, out);
  } catch (const RecordingError& error) {
    err << "panelsim replay: " << error.what() << "\n";
  } catch (const ReplayError& error) {
    err << "panelsim replay: " << error.what() << "\n";
  } catch (const ProjectError& error) {
    err << "panelsim replay: " << error.what() << "\n";
  }
  return 2;
}

}  // namespace panelsim::replay
