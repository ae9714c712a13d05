/*
 * Turns a MutationRun into console text, a JSON document and an HTML page. The three share the
 * small formatters at the top and count results per macro through tally(), so their figures come
 * from the same mutant list. A mutant stores only its macro and an index; mutant_file() resolves
 * these through run.builds, so that map needs an entry for each macro the mutants name.
 * write_reports() builds each document whole in memory before it opens the file, and hands
 * failures to write back as text.
 */
#include "panelsim/mutation/mutation_report.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "panelsim/mutation/child_process.h"
#include "panelsim/text/shown_path.h"

namespace panelsim::mutation {
namespace {

namespace fs = std::filesystem;

// A path under the current folder relative to it, as a user at that folder typed it; others whole.
std::string named(const fs::path& path) {
  // The error_code overload keeps a vanished current folder from throwing; the check below then
  // falls back on shown_path(). empty() has to be tested before *relative.begin(), since an empty
  // path has no first element to read. A first element of ".." means the path lies outside the
  // current folder.
  std::error_code error;
  const fs::path here = fs::current_path(error);
  const fs::path relative = path.lexically_relative(here);
  if (error || relative.empty() || *relative.begin() == "..") return shown_path(path);
  return relative.string();
}

// Gives file:line:column, the form compilers use for their messages.
std::string place(const MutationRun& run, const Mutant& m) {
  return named(mutant_file(run, m)) + ":" + std::to_string(m.point.line) + ":" + std::to_string(m.point.column);
}

// An empty side is spelled out as "(nothing)", so a mutant that deletes its bytes still shows both
// ends of the arrow.
std::string change(const Mutant& m) {
  return (m.point.original.empty() ? "(nothing)" : m.point.original) + " \u2192 " +
         (m.point.mutated.empty() ? "(nothing)" : m.point.mutated);
}

// A negative score means there is none to show. The dash text is seven characters wide, as is a
// formatted score such as " 87.5 %" or "100.0 %", so the console columns stay aligned.
std::string score_text(const MacroTally& t) {
  if (t.score() < 0) return "    -  ";
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f %%", t.score());
  return text;
}

// Works character by character into a new string, so the & of an entity it has just written is not
// escaped again: a<b&c becomes a&lt;b&amp;c.
std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes a count for each result, zeros too, keyed by result_name(). The loop takes kNotTried as
// the last enumerator and the enumerator's value as the index into by_result; a result added after
// it would be left out here and in the HTML table.
nlohmann::json tally_json(const MacroTally& t) {
  nlohmann::json counts;
  for (size_t r = 0; r <= static_cast<size_t>(MutantResult::kNotTried); ++r) {
    counts[result_name(static_cast<MutantResult>(r))] = t.by_result[r];
  }
  return counts;
}

// Builds the whole document as one JSON value: the run's settings, then a summary per macro, then
// each mutant whatever its result. Paths are written whole here, not shortened by named().
std::string json_report(const MutationRun& run) {
  nlohmann::json document;
  document["version"] = 1;
  document["scenarios"] = run.scenarios.string();
  document["bound_ms"] = run.bound_ms;
  document["seconds"] = run.seconds;
  document["macros"] = nlohmann::json::array();
  for (const std::string& macro : run.macros) {
    const MacroTally t = tally(run.mutants, macro);
    nlohmann::json entry{{"name", macro}, {"counts", tally_json(t)}};
    // A macro without a score gets null, so a reader can't mistake the negative marker for a
    // number.
    entry["score"] = t.score() < 0 ? nlohmann::json(nullptr) : nlohmann::json(t.score());
    document["macros"].push_back(entry);
  }
  document["mutants"] = nlohmann::json::array();
  for (const Mutant& m : run.mutants) {
    const PluginBuild& build = run.builds.at(m.macro);
    nlohmann::json compiled = nlohmann::json::array();
    // compiled_sources() yields indices into build.sources; the report lists the paths they stand
    // for.
    for (size_t source : compiled_sources(build, m)) compiled.push_back(build.sources[source].source.string());
    document["mutants"].push_back({{"macro", m.macro}, {"file", mutant_file(run, m).string()}, {"line", m.point.line},
                                   {"column", m.point.column}, {"offset", m.point.offset},
                                   {"original", m.point.original}, {"mutated", m.point.mutated},
                                   {"kind", m.point.kind}, {"function", m.point.function},
                                   {"result", result_name(m.result)}, {"case", m.caught_by}, {"detail", m.detail},
                                   {"seconds", m.seconds}, {"compiled", compiled}});
  }
  return document.dump(1) + "\n";
}

// Writes the score table first, then a listing of each source file with survivors. Text from
// macros, paths and sources goes through html_escaped(), because C++ code is full of <, > and &.
std::string html_report(const MutationRun& run) {
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Mutation testing: "
       << html_escaped(run.scenarios.filename().string()) << "</title>\n<style>"
       << "body{font-family:sans-serif} table{border-collapse:collapse} td,th{padding:2px 8px;text-align:left;white-space:nowrap}"
       << " pre{margin:0} .src td{font-family:monospace;white-space:pre;padding:0 6px}"
       << " .survived{background:#fdd} .mutant{background:#fee;color:#900}"
       << "</style></head><body>\n<h1>Mutation testing: " << html_escaped(run.scenarios.string()) << "</h1>\n"
       << "<p><a href=\"coverage/index.html\">The suite's coverage report</a></p>\n<table><tr><th>Macro</th><th>Score</th>";
  for (size_t r = 0; r < static_cast<size_t>(MutantResult::kNotTried) + 1; ++r) {
    html << "<th>" << result_name(static_cast<MutantResult>(r)) << "</th>";
  }
  html << "</tr>\n";
  for (const std::string& macro : run.macros) {
    const MacroTally t = tally(run.mutants, macro);
    html << "<tr><td>" << html_escaped(macro) << "</td><td>" << score_text(t) << "</td>";
    for (size_t r = 0; r < static_cast<size_t>(MutantResult::kNotTried) + 1; ++r) html << "<td>" << t.by_result[r] << "</td>";
    html << "</tr>\n";
  }
  html << "</table>\n";
  // Each file with survivors, every line of it, the survivors under their line.
  std::map<fs::path, std::map<int, std::vector<const Mutant*>>> survivors;
  // Groups the survivors by file, then by line. Both maps are ordered, so files come out in path
  // order, and mutants of one line keep their order in run.mutants. The pointers refer into
  // run.mutants, which is const here and outlives the page.
  for (const Mutant& m : run.mutants) {
    if (m.result == MutantResult::kSurvived) survivors[mutant_file(run, m)][m.point.line].push_back(&m);
  }
  if (survivors.empty()) html << "<p>No mutant survived.</p>\n";
  for (const auto& [file, by_line] : survivors) {
    // A header that two macros include has survivors of each: each is then said to be whose.
    std::set<std::string> macros;
    for (const auto& [line, mutants] : by_line) {
      for (const Mutant* m : mutants) macros.insert(m->macro);
    }
    html << "<h2>" << html_escaped(named(file)) << "</h2>\n<table class=\"src\">\n";
    // The file is read anew from disk, so the listing matches the mutants' lines only while the
    // source is as it was when its points were found.
    std::istringstream lines(read_file_text(file));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      // Counted before use, so the first line is 1, as in MutationPoint::line.
      ++number;
      const auto here = by_line.find(number);
      html << "<tr" << (here != by_line.end() ? " class=\"survived\"" : "") << " id=\"L" << number << "\"><td>" << number
           << "</td><td>" << html_escaped(line) << "</td></tr>\n";
      if (here == by_line.end()) continue;
      for (const Mutant* m : here->second) {
        // Pads with column - 1 spaces so the caret stands under the mutated column: column 5 gives
        // four spaces. The column has to be at least 1. The page's white-space:pre style keeps the
        // spaces from collapsing.
        html << "<tr class=\"mutant\"><td></td><td>" << std::string(static_cast<size_t>(m->point.column - 1), ' ')
             << "^ survived" << (macros.size() > 1 ? " in " + html_escaped(m->macro) : "") << ": "
             << html_escaped(change(*m)) << " (" << html_escaped(m->point.kind)
             << (m->point.function.empty() ? "" : ", in " + html_escaped(m->point.function)) << ")</td></tr>\n";
      }
    }
    html << "</table>\n";
  }
  html << "</body></html>\n";
  return html.str();
}

// Returns "" on success. A failed open or write leaves the stream in a failed state, so the one
// test of flush() at the end covers both.
std::string write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return out.flush() ? "" : "cannot write " + file.string();
}

}  // namespace

// A header index of 0 or more picks one of the macro's own headers, a negative one means the
// mutant is in a source. at() throws std::out_of_range for a macro without a build.
fs::path mutant_file(const MutationRun& run, const Mutant& mutant) {
  const PluginBuild& build = run.builds.at(mutant.macro);
  return mutant.header >= 0 ? build.headers[static_cast<size_t>(mutant.header)].file : build.sources[mutant.source].source;
}

std::string shown_file(const fs::path& path) { return named(path); }

void print_console_report(std::ostream& out, const MutationRun& run) {
  for (const Mutant& m : run.mutants) {
    // These four results get a line of their own; the others show only in the counts below.
    if (m.result == MutantResult::kSurvived || m.result == MutantResult::kTimedOut || m.result == MutantResult::kCompileError ||
        m.result == MutantResult::kRunError) {
      out << result_name(m.result) << "  " << m.macro << "  " << place(run, m) << "  " << change(m) << "  ("
          << m.point.kind << (m.point.function.empty() ? "" : ", in " + m.point.function) << ")";
      // A survivor's detail is not printed; for the other three it follows the change.
      if (m.result != MutantResult::kSurvived && !m.detail.empty()) out << ": " << m.detail;
      out << "\n";
    }
  }
  // The longest macro name sets the width, and shorter ones are padded to it so that the scores
  // line up.
  size_t width = 0;
  for (const std::string& macro : run.macros) width = std::max(width, macro.size());
  for (const std::string& macro : run.macros) {
    const MacroTally t = tally(run.mutants, macro);
    out << macro << std::string(width - macro.size(), ' ') << "  score " << score_text(t) << "  " << t.caught()
        << " caught (" << t.count(MutantResult::kTimedOut) << " timed out, " << t.count(MutantResult::kCrashed)
        << " crashed), " << t.survived() << " survived; " << t.count(MutantResult::kNotRun) << " not run, "
        << t.count(MutantResult::kEquivalent) << " equivalent, " << t.count(MutantResult::kCompileError)
        << (t.count(MutantResult::kCompileError) == 1 ? " compile error" : " compile errors");
    // Run errors and untried mutants are mentioned only when there are some, unlike the counts
    // above, which are printed even when zero.
    if (t.count(MutantResult::kRunError) > 0) {
      out << ", " << t.count(MutantResult::kRunError) << (t.count(MutantResult::kRunError) == 1 ? " run error" : " run errors");
    }
    if (t.count(MutantResult::kNotTried) > 0) out << ", " << t.count(MutantResult::kNotTried) << " not tried";
    out << "\n";
  }
}

// The JSON goes first, and if it can't be written the HTML is not attempted. The folder has to
// exist already: opening a file creates no folders.
std::string write_reports(const fs::path& folder, const MutationRun& run) {
  if (std::string problem = write_file(folder / "mutants.json", json_report(run)); !problem.empty()) return problem;
  return write_file(folder / "mutants.html", html_report(run));
}

}  // namespace panelsim::mutation
