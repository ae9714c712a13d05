/*
 * Compares what was observed of a case with what the case expects, and appends a mismatch, with
 * its position in the scenario, to the report. The groups are checked one after another and a
 * mismatch in one does not stop the next, so that one run can show several differences. The checks
 * share no state but the report: they read the observation and return nothing. The frame comes
 * last and is the step that may write golden or mismatch images here; it may also throw, when the
 * mismatches found before it are already in the report.
 */
#include "panelsim/checks/expectations.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

#include "panelsim/registers/register_values.h"
#include "panelsim/checks/golden.h"
#include "panelsim/checks/sent_check.h"

namespace panelsim::scenario {
namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Padded to six digits, so that 0xff reads #0000ff and not #ff.
std::string color(uint32_t rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}

// Nine significant digits tell any two 4-byte floats apart: 0.1 stored as a float prints as
// 0.100000001.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string join(const std::vector<std::string>& items) {
  if (items.empty()) return "(none)";
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " | ") + item;
  return out;
}

// The pointer leads into `areas` and is good as long as that vector is unchanged. Null when no
// area has the name.
const RegisterArea* find_area(const std::vector<RegisterArea>& areas, const std::string& name) {
  for (const RegisterArea& area : areas) {
    if (area.name == name) return &area;
  }
  return nullptr;
}

// The value as the area stores it: the low bits that fit its element size.
uint32_t element_bits(const RegisterArea& area, int64_t value) {
  // Going through unsigned makes negative values well defined: -1 becomes 255 in a 1-byte area,
  // 65535 in a 2-byte one and 4294967295 in a 4-byte one.
  const uint64_t bits = static_cast<uint64_t>(value);
  if (area.element_size == 1) return static_cast<uint32_t>(bits & 0xFF);
  if (area.element_size == 2) return static_cast<uint32_t>(bits & 0xFFFF);
  return static_cast<uint32_t>(bits);
}

// An expectation covers a run of neighbouring elements: index 10 with three values checks elements
// 10, 11 and 12. An unknown area skips that expectation alone; the others are still checked.
void check_registers(const Expect& expect, const Observation& seen, CaseReport* report) {
  for (const RegisterExpect& e : expect.registers) {
    const RegisterArea* area = find_area(seen.areas, e.area);
    if (area == nullptr) {
      report->mismatches.push_back({e.pos, "area " + e.area, "an area of the project", "no such area"});
      continue;
    }
    for (size_t i = 0; i < e.values.size(); ++i) {
      const uint32_t index = e.index + static_cast<uint32_t>(i);
      const std::string where = e.area + "[" + std::to_string(index) + "]";
      // Checked before any load, which takes the index as it is. The indexes that follow would lie
      // past the end too, so the run stops at one mismatch instead of adding one for each value
      // left.
      if (index >= area->element_count) {
        report->mismatches.push_back({e.pos, where, "an element of the area",
                                      "past its end (" + std::to_string(area->element_count) + " elements)"});
        break;
      }
      const RegisterValue& want = e.values[i];
      if (want.is_float) {
        if (area->element_size != 4) {
          report->mismatches.push_back({e.pos, where, "a float", "area " + e.area + " has no 4-byte elements"});
          continue;
        }
        const double got = load_register_float(*area, index);
        // Written as a negated <= so that a NaN in the register is a mismatch: comparisons with
        // NaN are false, and a plain > would let it pass. A difference equal to the tolerance
        // passes.
        if (!(std::fabs(got - want.real) <= e.tolerance)) {
          report->mismatches.push_back({e.pos, where,
                                        number(want.real) + (e.tolerance > 0 ? " +- " + number(e.tolerance) : ""),
                                        number(got)});
        }
        continue;
      }
      const uint32_t got = load_register_element(*area, index);
      // Without a mask all 32 bits count. The mask is applied to both sides, so wanted bits
      // outside it do not matter: with mask 0x0f, a wanted 0x1f matches a stored 0x2f.
      const uint32_t mask = e.mask.value_or(0xFFFFFFFFu);
      const uint32_t wanted = element_bits(*area, want.integer);
      if ((got & mask) != (wanted & mask)) {
        const std::string masked = e.mask ? " under mask " + hex(mask) : "";
        report->mismatches.push_back({e.pos, where + masked,
                                      std::to_string(wanted & mask) + " (" + hex(wanted & mask) + ")",
                                      std::to_string(got & mask) + " (" + hex(got & mask) + ")"});
      }
    }
  }
}

// Checks the request counts first, then the failures from both sides: those that happened against
// what is permitted, and those listed against what happened.
void check_requests(const Expect& expect, const Observation& seen, const SourcePos& case_pos,
                    CaseReport* report) {
  for (const CountExpect& e : expect.requests) {
    // A negative index means an unknown name; it must be caught here, as the index goes straight
    // into seen.counts.
    const int index = command_index(e.command.c_str());
    if (index < 0) {
      report->mismatches.push_back({e.pos, "requests of \"" + e.command + "\"", "a command name", "no such command"});
      continue;
    }
    // The count is exact, not a minimum: expecting 0 demands that the command was not requested.
    if (seen.counts[index] != e.count) {
      report->mismatches.push_back({e.pos, "requests of " + e.command, std::to_string(e.count),
                                    std::to_string(seen.counts[index])});
    }
  }
  // Every failure must be one the case allows or injects; every allowed one must have happened.
  for (const FailedRequests& failure : seen.failures) {
    if (!failure.unexpected) continue;
    // With no failures listed there is no list to point at, so the mismatch points at the case
    // itself.
    report->mismatches.push_back({expect.failures.empty() ? case_pos : expect.failures_pos, "a failed request",
                                  expect.failures.empty() ? "no request fails" : "only the failures listed",
                                  "\"" + failure.command + "\" failed with code " + std::to_string(failure.code) +
                                      (failure.count == 1 ? "" : " (" + std::to_string(failure.count) + " times)") +
                                      ", first of " + failure.first});
  }
  // A failure listed must have happened: allowed by the listing, or injected by given.fail (an
  // injected failure needs no listing, as it is expected by construction; listing it as well
  // checks that the macro made the request that it fails).
  for (const FailureExpect& e : expect.failures) {
    bool happened = false;
    // A set, so that the message names a code once and in rising order: failures with codes 7, 3
    // and 7 read "3, 7".
    std::set<int> other_codes;
    for (const FailedRequests& failure : seen.failures) {
      if (failure.command != command_name(e.command)) continue;
      // A failure with the right code still does not count when it is marked unexpected.
      if (failure.code == e.code && !failure.unexpected) happened = true;
      if (failure.code != e.code) other_codes.insert(failure.code);
    }
    std::string others;
    for (int code : other_codes) others += (others.empty() ? "" : ", ") + std::to_string(code);
    if (!happened) {
      report->mismatches.push_back(
          {e.pos, "failure " + e.text,
           std::string("a request of ") + command_name(e.command) + " failing with code " + std::to_string(e.code),
           others.empty() ? std::string("no request of ") + command_name(e.command) + " failed"
                          : std::string("requests of ") + command_name(e.command) + " failed with code " + others +
                                " only"});
    }
  }
}

void check_lines(const std::optional<LinesExpect>& expect, const std::vector<std::string>& seen,
                 const std::string& what, CaseReport* report) {
  if (!expect) return;
  const size_t shared = std::min(expect->lines.size(), seen.size());
  for (size_t i = 0; i < shared; ++i) {
    bool match = false;
    if (expect->regex) {
      try {
        // regex_match needs the whole line to match, so the pattern "on" does not accept "turn
        // on". The pattern is compiled inside the try, so that an invalid one becomes a mismatch
        // of its line and the lines after it are still compared.
        match = std::regex_match(seen[i], std::regex(expect->lines[i]));
      } catch (const std::regex_error& error) {
        report->mismatches.push_back({expect->pos, what + " " + std::to_string(i + 1), "a valid regular expression",
                                      "\"" + expect->lines[i] + "\": " + error.what()});
        continue;
      }
    } else {
      match = seen[i] == expect->lines[i];
    }
    if (!match) {
      report->mismatches.push_back({expect->pos, what + " " + std::to_string(i + 1),
                                    (expect->regex ? "/" + expect->lines[i] + "/" : "\"" + expect->lines[i] + "\""),
                                    "\"" + seen[i] + "\""});
    }
  }
  // The loop above stops at the shorter list; surplus or absent lines show up here, with both
  // lists in full.
  if (expect->lines.size() != seen.size()) {
    report->mismatches.push_back({expect->pos, "number of " + what + "s", std::to_string(expect->lines.size()) +
                                  ": " + join(expect->lines), std::to_string(seen.size()) + ": " + join(seen)});
  }
}

// Rows of `query`, each value as SQLite gives it as text ("NULL" for a null).
std::string query_rows(const std::filesystem::path& database, const std::string& query,
                       std::vector<std::vector<std::string>>* rows) {
  if (!std::filesystem::exists(database)) return "no database file " + database.string();
  sqlite3* db = nullptr;
  // Opened read-only, so that a query of the check cannot change the case's database. After a
  // failed open the handle still has to be closed, and the message is copied out of it before
  // that.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    const std::string problem = "cannot open " + database.string() + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return problem;
  }
  sqlite3_stmt* statement = nullptr;
  std::string problem;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    problem = std::string("the query does not compile: ") + sqlite3_errmsg(db);
  } else {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        // The text belongs to SQLite and lasts until the next step at most, so it is copied. A
        // null pointer stands for an SQL null.
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows->push_back(std::move(row));
    }
    // The loop also ends on an error, which SQLITE_DONE tells apart from the normal end. Rows read
    // before the error stay in `rows`, but check_sql does not compare them when a problem is
    // returned.
    if (rc != SQLITE_DONE) problem = std::string("the query failed: ") + sqlite3_errmsg(db);
  }
  // The statement goes before the connection, which sqlite3_close would otherwise refuse to close.
  // After a failed prepare it is null, and finalizing null does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return problem;
}

std::string row_text(const std::vector<std::string>& row) {
  std::string out = "[";
  for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + row[i];
  return out + "]";
}

void check_sql(const Expect& expect, const Observation& seen, CaseReport* report) {
  for (const SqlExpect& e : expect.sql) {
    std::vector<std::vector<std::string>> rows;
    if (const std::string problem = query_rows(seen.database, e.query, &rows); !problem.empty()) {
      report->mismatches.push_back({e.pos, "rows of " + e.query, std::to_string(e.rows.size()) + " rows", problem});
      continue;
    }
    std::string want, got;
    for (const auto& row : e.rows) want += row_text(row);
    for (const auto& row : rows) got += row_text(row);
    // The rows themselves are compared, not their texts, which can coincide: one value "1, 2" and
    // the two values "1" and "2" both print as [1, 2]. The order of the rows counts, so a query
    // whose order matters needs an ORDER BY.
    if (rows != e.rows) {
      report->mismatches.push_back({e.pos, "rows of " + e.query, want.empty() ? "no rows" : want,
                                    got.empty() ? "no rows" : got});
    }
  }
}

void check_frame(const Expect& expect, const Observation& seen, const CheckSettings& settings,
                 CaseReport* report) {
  if (!seen.screen) return;
  cairo_surface_t* screen = seen.screen.get();
  const int width = cairo_image_surface_get_width(screen);
  const int height = cairo_image_surface_get_height(screen);
  for (const PixelExpect& p : expect.pixels) {
    const std::string where = "pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    // Coordinates start at 0, so x equal to the width is already outside: on a screen 800 wide the
    // last column is 799.
    if (p.x >= width || p.y >= height) {
      report->mismatches.push_back({p.pos, where, "a point of the screen",
                                    "outside the " + std::to_string(width) + "x" + std::to_string(height) + " screen"});
      continue;
    }
    const uint32_t got = pixel_at(screen, p.x, p.y);
    // A distance equal to the tolerance still passes.
    if (channel_distance(got, p.rgb) > p.channel_tolerance) {
      report->mismatches.push_back({p.pos, where, color(p.rgb), color(got)});
    }
  }
  if (!expect.frame) return;
  const FrameExpect& f = *expect.frame;
  // When updating, the golden is written instead of compared, so a changed frame is no mismatch;
  // failing to write it is one. The pixel expectations above are checked in this mode too.
  if (settings.update_golden) {
    std::string problem;
    try {
      problem = write_golden(screen, f.golden, GoldenWrites{settings.golden_writes, settings.case_name});
    } catch (const GoldenConflict& conflict) {
      // The position goes into the text because the exception, unlike a mismatch, has no field for
      // it.
      throw std::runtime_error(f.golden_pos.str() + ": " + conflict.what());  // the case is an ERROR
    }
    if (!problem.empty()) {
      report->mismatches.push_back({f.pos, "golden frame", "written", problem});
    } else {
      report->notes.push_back("golden frame rewritten: " + f.golden.string());
    }
    return;
  }
  const FrameComparison c = compare_with_golden(screen, f.golden, f.channel_tolerance);
  // Up to max_pixels differing pixels are accepted, that number included. A problem with the
  // comparison itself fails whatever the count says.
  if (c.problem.empty() && c.differing <= f.max_pixels) return;
  if (!c.problem.empty()) {
    report->mismatches.push_back({f.pos, "frame", "the golden frame " + f.golden.string(), c.problem});
  } else {
    report->mismatches.push_back(
        {f.pos, "frame", "at most " + std::to_string(f.max_pixels) + " pixels beyond tolerance " +
                             std::to_string(f.channel_tolerance) + " of " + f.golden.filename().string(),
         std::to_string(c.differing) + " pixels differ, the first at (" + std::to_string(c.first_x) + ", " +
             std::to_string(c.first_y) + "), channels by up to " + std::to_string(c.largest)});
  }
  // The images go into the case's folder under the golden's name without its extension: a golden
  // start.png gives paths that begin with "start". The paths that come back are noted in the
  // report, so that a reader finds them.
  for (const auto& path : write_mismatch_images(screen, f.golden, f.channel_tolerance,
                                                settings.folder / f.golden.stem())) {
    report->notes.push_back("written: " + path.string());
  }
}

}  // namespace

void check_expectations(const Expect& expect, const Observation& seen, const CheckSettings& settings,
                        CaseReport* report) {
  // Tests whether a result was given, not its value, so an expected result of 0 is checked as
  // well.
  if (expect.result && seen.result != *expect.result) {
    report->mismatches.push_back({expect.result_pos, "result", std::to_string(*expect.result),
                                  std::to_string(seen.result)});
  }
  check_registers(expect, seen, report);
  check_requests(expect, seen, settings.case_pos, report);
  check_lines(expect.can_sent, seen.can_sent, "CAN frame", report);
  check_lines(expect.buzzer, seen.buzzer, "buzzer request", report);
  check_lines(expect.debug, seen.debug, "debug line", report);
  check_sent(expect.sent, seen, report);
  check_sql(expect, seen, report);
  check_frame(expect, seen, settings, report);
}

}  // namespace panelsim::scenario
