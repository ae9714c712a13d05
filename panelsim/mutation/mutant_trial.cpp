/*
 * Tries mutants in a scratch folder: compiles the changed sources there, compares their code with
 * that of the unmutated sources, links a plug-in and runs the suite on it. The originals must be
 * compiled first, since a mutant is built from their text and compared with their code. A slot
 * takes one mutant at a time, because its header copies, objects and plug-in link are reused from
 * one to the next. Whatever the suite or the linker did, the link to the build's plug-in is put
 * back before the result is recorded.
 */
#include "panelsim/mutation/mutant_trial.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "panelsim/mutation/child_process.h"
#include "panelsim/mutation/object_code.h"

namespace panelsim::mutation {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // The flush brings out errors of buffered writes, and it also fails when the file could not be
  // opened, so one check covers both.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// The compiler's first line that says "error", or its last line.
std::string first_error(const std::string& output) {
  std::istringstream lines(output);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("error") != std::string::npos) return line;
    if (!line.empty()) last = line;
  }
  return last;
}

}  // namespace

TrialSlot::TrialSlot(fs::path folder, const TrialSettings& settings) : folder_(std::move(folder)), settings_(settings) {
  fs::create_directories(folder_ / "plugins");
  // The slot's plug-in folder: the build's plug-ins, each mutant's plug-in in its place while it runs.
  for (const fs::directory_entry& entry : fs::directory_iterator(settings_.plugin_dir)) {
    // Creating a link fails when the name exists, so the slot's folder must not hold these links
    // yet.
    fs::create_symlink(fs::absolute(entry.path()), folder_ / "plugins" / entry.path().filename());
  }
}

// Relative to the slot's folder, where the compiler runs: each slot's objects record the same names.
fs::path TrialSlot::source_copy(const PluginBuild& build, size_t source) const {
  // The source's index keeps files of the same name apart: sources 0 and 3 of target t, both
  // main.cpp, become src/t/0/main.cpp and src/t/3/main.cpp.
  return fs::path("src") / build.target / std::to_string(source) / build.sources[source].source.filename();
}

fs::path TrialSlot::object_of(const PluginBuild& build, size_t source) const {
  return source_copy(build, source).string() + ".o";
}

// Returns the problem as text, "" for a compile that succeeded and the exact word "stopped" when
// the run was stopped, which run() compares against. The copy and the object have the same paths
// for the original and its mutants, so each compile overwrites the one before.
std::string TrialSlot::compile(const PluginBuild& build, size_t source, const std::string& text,
                               const std::vector<fs::path>& first_includes) {
  const fs::path copy = source_copy(build, source);
  fs::create_directories(folder_ / copy.parent_path());
  write_text(folder_ / copy, text);
  ChildCommand command;
  // These paths are relative to the slot's folder, which is the command's directory; the files
  // written and read here need folder_ in front.
  command.args = compile_elsewhere(build.sources[source], copy, object_of(build, source), first_includes);
  command.directory = folder_;
  command.output = folder_ / (copy.string() + ".log");
  const ChildEnd end = run_child(command, settings_.stop_fd);
  if (end.how == ChildEnd::How::kStopped) return "stopped";
  if (!end.problem.empty()) return end.problem;
  if (!end.exited_with(0)) {
    std::string error = first_error(read_file_text(command.output));
    // Named by the source itself, not by its copy.
    if (const size_t at = error.find(copy.string()); at != std::string::npos) {
      error.replace(at, copy.string().size(), build.sources[source].source.string());
    }
    return error;
  }
  return "";
}

// The header is part of the key because a source compiled with a header's copy is kept apart from
// the plain one: source 2 of target t gives t/2, and with header 1 t/2/1.
std::string original_key(const PluginBuild& build, size_t source, int header) {
  return build.target + "/" + std::to_string(source) + (header < 0 ? "" : "/" + std::to_string(header));
}

std::vector<fs::path> TrialSlot::place_header(const PluginBuild& build, int header, const std::string& text) {
  // Clears the last header's copies first, also when there is no header to place, so that none of
  // them is picked up by this compile.
  fs::remove_all(folder_ / "headers");
  std::vector<fs::path> first_includes;
  if (header < 0) return first_includes;
  // The copy under each include folder it is found by, as its includes spell it.
  const OwnHeader& own = build.headers[static_cast<size_t>(header)];
  for (size_t k = 0; k < own.include_paths.size(); ++k) {
    first_includes.push_back(fs::path("headers") / std::to_string(k));
    fs::create_directories((folder_ / first_includes.back() / own.include_paths[k]).parent_path());
    write_text(folder_ / first_includes.back() / own.include_paths[k], text);
  }
  return first_includes;
}

// The slot's folder can appear inside the object's code, so it is blanked out before two compiles
// are compared. The mask is as long as the folder, which leaves everything after it at its place:
// /tmp/s1 becomes seven # signs. Code from two slots that contains their paths can therefore match
// only if the paths are equally long.
std::string TrialSlot::masked_code(const PluginBuild& build, size_t source) const {
  std::string code = object_code(folder_ / object_of(build, source));
  const std::string folder = folder_.string();
  const std::string mask(folder.size(), '#');
  for (size_t at = code.find(folder); at != std::string::npos; at = code.find(folder, at + mask.size())) {
    code.replace(at, folder.size(), mask);
  }
  return code;
}

OriginalSource TrialSlot::compile_original(const PluginBuild& build, size_t source, int header) {
  OriginalSource original;
  try {
    original.text = read_file_text(build.sources[source].source);
    const std::string header_text = header < 0 ? "" : read_file_text(build.headers[static_cast<size_t>(header)].file);
    // The unmutated header is copied too, to the same places as a mutated one later, so that the
    // two compiles differ in the mutation and not in the header's path.
    const std::vector<fs::path> first_includes = place_header(build, header, header_text);
    original.problem = compile(build, source, original.text, first_includes);
    fs::remove_all(folder_ / "headers");
    // Read at once, as the next compile of this source overwrites the object. After a problem the
    // code stays empty, which compile_mutant takes as the sign that there is nothing to compare
    // with.
    if (original.problem.empty()) original.code = masked_code(build, source);
  } catch (const std::exception& error) {  // a copy that cannot be written, an object that cannot be read
    original.problem = error.what();
  }
  return original;
}

// Compiles the mutant's sources one after another and returns the first problem. `equivalent` has
// a meaning only when no problem is returned, and it stays true only if every source compiles to
// its original's code: one that differs is enough to make the mutant worth a run.
std::string TrialSlot::compile_mutant(const PluginBuild& build, const std::map<std::string, OriginalSource>& originals,
                                      const Mutant& mutant, std::vector<size_t>* changed, bool* equivalent) {
  *changed = compiled_sources(build, mutant);
  const std::string header_text =
      mutant.header < 0 ? ""
                        : mutated_text(read_file_text(build.headers[static_cast<size_t>(mutant.header)].file), mutant.point);
  const std::vector<fs::path> first_includes = place_header(build, mutant.header, header_text);
  *equivalent = true;
  for (size_t source : *changed) {
    // Throws std::out_of_range when the original was not compiled beforehand with the same header
    // index.
    const OriginalSource& original = originals.at(original_key(build, source, mutant.header));
    if (original.code.empty()) return "the unmutated file does not compile in the scratch folder: " + original.problem;
    // For a header's mutant the source keeps its text, since the change is already in the header's
    // copies.
    const std::string text = mutant.header < 0 ? mutated_text(original.text, mutant.point) : original.text;
    if (std::string problem = compile(build, source, text, first_includes); !problem.empty()) {
      for (size_t k = 0; k < first_includes.size(); ++k) {  // named by the header itself, not by its copy
        const OwnHeader& header = build.headers[static_cast<size_t>(mutant.header)];
        const std::string copy = (first_includes[k] / header.include_paths[k]).string();
        if (const size_t at = problem.find(copy); at != std::string::npos) problem.replace(at, copy.size(), header.file.string());
      }
      return problem;
    }
    *equivalent = *equivalent && masked_code(build, source) == original.code;
  }
  return "";
}

// Takes the mutant through compile, link and suite, and leaves at the first step that settles its
// result. The cheap checks come first: a mutant that does not compile, or compiles to the same
// code, costs no link and no suite run.
void TrialSlot::run(const PluginBuild& build, const std::map<std::string, OriginalSource>& originals, Mutant* mutant) {
  const auto start = std::chrono::steady_clock::now();
  // Returns nothing, so `return finish(...)` records the result, with the time spent so far, and
  // leaves in one statement.
  auto finish = [&](MutantResult result, std::string detail) {
    mutant->result = result;
    mutant->detail = std::move(detail);
    mutant->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<size_t> changed;
  bool equivalent = false;
  const std::string problem = compile_mutant(build, originals, *mutant, &changed, &equivalent);
  fs::remove_all(folder_ / "headers");  // the next mutant of the slot includes the build's headers
  // A stop says nothing about the mutant, so it stays not tried instead of counting as a compile
  // error.
  if (!problem.empty()) return finish(problem == "stopped" ? MutantResult::kNotTried : MutantResult::kCompileError, problem);
  if (equivalent) return finish(MutantResult::kEquivalent, "compiles to the original's code");
  const fs::path plugin = folder_ / "plugins" / build.plugin.filename();
  fs::remove(plugin);  // the link to the build's plug-in: the linker must not write through it
  ChildCommand link;
  std::map<fs::path, fs::path> replaced;
  // Maps the build's objects to the slot's: a header included by three sources replaces three
  // objects, and the others are linked as the build left them.
  for (size_t source : changed) replaced[build.sources[source].object] = folder_ / object_of(build, source);
  link.args = link_elsewhere(build, replaced, plugin);
  link.directory = build.link_directory;
  link.output = folder_ / "link.log";
  const ChildEnd linked = run_child(link, settings_.stop_fd);
  // Needed on every way out once the link is gone, or the slot's next suite run would find this
  // mutant's plug-in or none. Removing a file that is not there is no error, so it also works when
  // the linker wrote nothing.
  auto restore = [&] {
    fs::remove(plugin);
    fs::create_symlink(build.plugin, plugin);
  };
  if (linked.how == ChildEnd::How::kStopped) {
    restore();
    return finish(MutantResult::kNotTried, "");
  }
  if (!linked.exited_with(0)) {
    restore();
    return finish(MutantResult::kCompileError,
                  "the link failed: " + (linked.problem.empty() ? first_error(read_file_text(link.output)) : linked.problem));
  }
  SuiteRun suite;
  suite.scenarios = settings_.scenarios;
  suite.plugin_dir = folder_ / "plugins";
  suite.jobs = settings_.jobs;
  suite.cases = folder_ / "cases";
  suite.gcov_prefix = folder_ / "counts";
  suite.log = folder_ / "suite.log";
  suite.bound_ms = settings_.bound_ms;
  suite.filter = settings_.filter;
  const SuiteOutcome outcome = run_suite(suite, settings_.stop_fd);
  restore();
  mutant->caught_by = outcome.failed_case;
  switch (outcome.end.how) {
    case ChildEnd::How::kStopped:
      return finish(MutantResult::kNotTried, "");
    case ChildEnd::How::kNotStarted:
      return finish(MutantResult::kRunError, outcome.end.problem);
    case ChildEnd::How::kBoundPassed:
      return finish(MutantResult::kTimedOut, "the suite did not end within its bound of " +
                                                 std::to_string(settings_.bound_ms) + " ms");
    case ChildEnd::How::kSignalled:
      return finish(MutantResult::kCrashed, "the suite's run died of signal " + std::to_string(outcome.end.code));
    case ChildEnd::How::kExited:
      break;
  }
  // Status 0 means that the mutant survived, 1 that a case failed. With status 1 the time limit is
  // asked about before the crash, so a run with both is recorded as timed out.
  if (outcome.end.code == 0) return finish(MutantResult::kSurvived, "");
  if (outcome.end.code == 1 && outcome.case_timed_out) return finish(MutantResult::kTimedOut, "a run hit its time limit");
  if (outcome.end.code == 1 && outcome.case_crashed) return finish(MutantResult::kCrashed, "the macro crashed");
  if (outcome.end.code == 1) return finish(MutantResult::kCaught, "");
  // Another status is no verdict on the mutant, so a case name taken from the outcome above must
  // not stay as the one that caught it.
  mutant->caught_by.clear();
  finish(MutantResult::kRunError, "panelsim test ended with status " + std::to_string(outcome.end.code) + ":\n" +
                                      output_tail(outcome.output, 3));
}

}  // namespace panelsim::mutation
