/*
 * Writes the results of a suite as one JUnit XML file through libxml2's streaming text writer.
 * Attributes must go out before an element's content, so write_junit first adds up the totals,
 * then opens the suite and writes a testcase for each result. Text from the cases passes through
 * xml_safe, as the writer escapes markup but does not repair bytes that XML cannot hold. One flag
 * carries success: after the first failed call the rest are skipped, and the writer is freed
 * either way.
 */
#include "panelsim/scenario/junit.h"

#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdio>

namespace panelsim::scenario {
namespace {

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
// The pointer is into `text`: for a temporary such as std::to_string(...) it holds only until the
// end of the full expression, which covers the writer call it is passed to.
const xmlChar* x(const std::string& text) { return x(text.c_str()); }

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// XML 1.0 carries neither most control characters nor bytes that are not UTF-8, and macros hand
// over text in any encoding (a debug line in Latin-1): such bytes are shown as \xNN, so that the
// file is well-formed whatever the cases printed.
std::string xml_safe(const std::string& text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const xmlChar*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    // In: how many bytes may be read, at most 4 and not past the end of the text. Out: how many
    // the character took.
    int length = static_cast<int>(std::min<size_t>(4, text.size() - at));
    const int c = xmlGetUTF8Char(bytes + at, &length);
    const bool allowed = c >= 0x20 ? (c < 0xD800 || (c > 0xDFFF && c != 0xFFFE && c != 0xFFFF))
                                   : (c == '\n' || c == '\t' || c == '\r');
    if (c < 0 || !allowed) {
      // One byte is escaped and the scan resumes at the next, so a bad byte costs nothing around
      // it: Latin-1 0xE9 before a space becomes \xe9 and the space is kept.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", bytes[at]);
      out += hex;
      ++at;
    } else {
      out.append(text, at, static_cast<size_t>(length));
      at += static_cast<size_t>(length);
    }
  }
  return out;
}

}  // namespace

std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results) {
  size_t failures = 0, errors = 0;
  double total = 0;
  for (const CaseResult& r : results) {
    failures += r.report.verdict == Verdict::kFailed;
    errors += r.report.verdict == Verdict::kError;
    // A sum over the cases, so with cases running in parallel it can exceed the time the suite
    // took.
    total += r.report.seconds;
  }
  xmlTextWriterPtr w = xmlNewTextWriterFilename(file.c_str(), 0);
  if (w == nullptr) return "cannot write the JUnit file " + file.string();
  xmlTextWriterSetIndent(w, 1);
  bool ok = xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr) >= 0;
  ok = ok && xmlTextWriterStartElement(w, x("testsuites")) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("name"), x(suite)) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("tests"), x(std::to_string(results.size()))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("failures"), x(std::to_string(failures))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("errors"), x(std::to_string(errors))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("time"), x(seconds(total))) >= 0;
  ok = ok && xmlTextWriterStartElement(w, x("testsuite")) >= 0;
  // The file holds one suite, so its totals repeat those of the root element.
  ok = ok && xmlTextWriterWriteAttribute(w, x("name"), x(suite)) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("tests"), x(std::to_string(results.size()))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("failures"), x(std::to_string(failures))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("errors"), x(std::to_string(errors))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("skipped"), x("0")) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("time"), x(seconds(total))) >= 0;
  for (const CaseResult& r : results) {
    ok = ok && xmlTextWriterStartElement(w, x("testcase")) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("classname"), x(suite)) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("name"), x(xml_safe(r.scenario_case->name))) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("file"), x(xml_safe(r.scenario_case->pos.file))) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("line"), x(std::to_string(r.scenario_case->pos.line))) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("time"), x(seconds(r.report.seconds))) >= 0;
    if (r.report.verdict != Verdict::kPassed) {
      const bool failed = r.report.verdict == Verdict::kFailed;
      // SIZE_MAX: the file gets every mismatch, where the console cuts the list. For an error this
      // is the error text and a newline.
      const std::string text = mismatch_lines(r.report, SIZE_MAX);
      // A one-line summary, the count and then the first mismatch: with two, "2 mismatches: " and
      // the first line of `text`.
      const std::string message = failed ? std::to_string(r.report.mismatches.size()) + " mismatch" +
                                               (r.report.mismatches.size() == 1 ? "" : "es") + ": " +
                                               text.substr(0, text.find('\n'))
                                         : r.report.error;
      ok = ok && xmlTextWriterStartElement(w, x(failed ? "failure" : "error")) >= 0;
      ok = ok && xmlTextWriterWriteAttribute(w, x("message"), x(xml_safe(message))) >= 0;
      ok = ok && xmlTextWriterWriteAttribute(w, x("type"), x(failed ? "mismatch" : "error")) >= 0;
      ok = ok && xmlTextWriterWriteString(w, x(xml_safe(text))) >= 0;
      ok = ok && xmlTextWriterEndElement(w) >= 0;
    }
    std::string out = r.report.output;
    for (const std::string& note : r.report.notes) out += note + "\n";
    ok = ok && xmlTextWriterWriteElement(w, x("system-out"), x(xml_safe(out))) >= 0;
    ok = ok && xmlTextWriterEndElement(w) >= 0;
  }
  ok = ok && xmlTextWriterEndDocument(w) >= 0;  // closes every open element
  // Freeing the writer also flushes and closes the file, so it is done after a failure too.
  xmlFreeTextWriter(w);
  if (!ok) return "cannot write the JUnit file " + file.string();
  return "";
}

}  // namespace panelsim::scenario
