/*
 * Turns the results of a run into one JUnit XML document and puts it in a file. The counts and the
 * total time are summed first, because they are attributes of the opening elements, before any
 * case is written. libxml2's writer then builds the whole document in memory, and only a complete
 * one reaches the file step, so a failure in the XML leaves the file as it was. Both steps answer
 * with a message that names the file, or with "" on success.
 */
#include "panelsim/reports/junit.h"

#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "panelsim/scenario/whole_transfers.h"
#include "panelsim/reports/xml_text.h"

namespace panelsim::scenario {
namespace {

// Only the pointer's type changes and nothing is copied. A temporary passed through here, such as
// a std::to_string result, lives until the end of the full expression, which is after the writer
// call that reads it.
const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* x(const std::string& text) { return x(text.c_str()); }

// Three decimals, to the millisecond: 1.23456 becomes "1.235".
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string error_text(int error) { return std::strerror(error); }

// Writes `bytes` to `file`, or says why it could not. A regular file (or none yet) is replaced by
// renaming a complete temporary file beside it, so that a write that fails half-way never leaves
// a truncated file where a good one was; anything else (/dev/stdout, a pipe) is written directly.
std::string write_file(const std::filesystem::path& file, const std::string& bytes) {
  const std::string cannot = "cannot write the JUnit file " + file.string() + ": ";
  std::filesystem::path target = file;
  struct stat st{};
  mode_t mode = 0;
  // stat follows links, so the branch is chosen by what the name leads to, not by the link.
  if (::stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return cannot + error_text(errno);
      const bool written = write_all(fd, bytes.data(), bytes.size());
      // Kept before close, which may set errno itself. The write's error is the one reported when
      // both fail.
      const int write_error = errno;
      if (::close(fd) != 0 && written) return cannot + error_text(errno);
      return written ? "" : cannot + error_text(write_error);
    }
    // The replacement is a new file, so the old one's permission bits are carried over to it.
    mode = st.st_mode & 07777;
    std::error_code ec;
    // Renaming onto the link's own name would replace the link, so the temporary file goes beside
    // the file it leads to.
    const std::filesystem::path real = std::filesystem::canonical(file, ec);  // a link stays one
    if (!ec) target = real;
  } else if (errno == ENOENT) {
    // The mask can only be read by setting it, hence the second call that puts it back.
    const mode_t mask = ::umask(0);  // the runner's process has no other threads
    ::umask(mask);
    // mkostemp creates files as 0600; this is the mode a plainly created file would get: a mask of
    // 022 gives 0644.
    mode = 0666 & ~mask;
  } else {
    return cannot + error_text(errno);
  }
  // A bare file name has an empty parent path, which stands for the current folder.
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  // In the target's own folder, since rename cannot cross file systems. For "out.xml" the template
  // is ".out.xml.XXXXXX", whose X's mkostemp overwrites in place.
  std::string temporary = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return cannot + "cannot make a temporary file in " + dir.string() + ": " + error_text(errno);
  // The chain ends at its first failure, so errno below belongs to that step. fsync comes before
  // the rename so that the name does not move to data that has not reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The rename swaps the name in one step: a reader opens either the old file or the complete new
  // one.
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return cannot + error_text(error);
  }
  return "";
}

}  // namespace

std::string write_junit(const std::filesystem::path& file, const std::string& suite,
                        const std::vector<CaseResult>& results) {
  size_t failures = 0, errors = 0;
  double total = 0;
  for (const CaseResult& r : results) {
    // The comparison adds 1 or 0.
    failures += r.report.verdict == Verdict::kFailed;
    errors += r.report.verdict == Verdict::kError;
    total += r.report.seconds;
  }
  // The document is made in memory and written in one go, each step of the write checked.
  const std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlBufferCreate(), xmlBufferFree);
  // The writer appends to the buffer without owning it, so the buffer has to outlive the writer.
  xmlTextWriterPtr w = buffer ? xmlNewTextWriterMemory(buffer.get(), 0) : nullptr;
  if (w == nullptr) return "cannot write the JUnit file " + file.string() + ": out of memory";
  const std::string suite_name = xml_text(suite);
  xmlTextWriterSetIndent(w, 1);
  // From here `ok` carries the first failure along: once it is false, no later writer call runs,
  // and control still reaches the one place that frees the writer.
  bool ok = xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr) >= 0;
  ok = ok && xmlTextWriterStartElement(w, x("testsuites")) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("name"), x(suite_name)) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("tests"), x(std::to_string(results.size()))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("failures"), x(std::to_string(failures))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("errors"), x(std::to_string(errors))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("time"), x(seconds(total))) >= 0;
  // The one suite repeats the totals of the element around it.
  ok = ok && xmlTextWriterStartElement(w, x("testsuite")) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("name"), x(suite_name)) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("tests"), x(std::to_string(results.size()))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("failures"), x(std::to_string(failures))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("errors"), x(std::to_string(errors))) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("skipped"), x("0")) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, x("time"), x(seconds(total))) >= 0;
  for (const CaseResult& r : results) {
    ok = ok && xmlTextWriterStartElement(w, x("testcase")) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("classname"), x(suite_name)) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("name"), x(xml_text(r.scenario_case->name))) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("file"), x(xml_text(r.scenario_case->pos.file.text()))) >= 0;
    // A case made from a table row points at its row, others at the case itself.
    const SourcePos& place = r.scenario_case->row.number > 0 ? r.scenario_case->row.pos : r.scenario_case->pos;
    ok = ok && xmlTextWriterWriteAttribute(w, x("line"), x(std::to_string(place.line))) >= 0;
    ok = ok && xmlTextWriterWriteAttribute(w, x("time"), x(seconds(r.report.seconds))) >= 0;
    if (r.report.verdict != Verdict::kPassed) {
      const bool failed = r.report.verdict == Verdict::kFailed;
      const std::string text = mismatch_lines(r, SIZE_MAX);
      // One mismatch gives "1 mismatch: " and two "2 mismatches: ", followed by the first line of
      // the text. Without a newline find returns npos, and substr takes the whole text.
      const std::string message = failed ? std::to_string(r.report.mismatches.size()) + " mismatch" +
                                               (r.report.mismatches.size() == 1 ? "" : "es") + ": " +
                                               text.substr(0, text.find('\n'))
                                         : r.report.error + r.scenario_case->row.note();
      ok = ok && xmlTextWriterStartElement(w, x(failed ? "failure" : "error")) >= 0;
      ok = ok && xmlTextWriterWriteAttribute(w, x("message"), x(xml_text(message))) >= 0;
      ok = ok && xmlTextWriterWriteAttribute(w, x("type"), x(failed ? "mismatch" : "error")) >= 0;
      ok = ok && xmlTextWriterWriteString(w, x(xml_text(text))) >= 0;
      ok = ok && xmlTextWriterEndElement(w) >= 0;
    }
    // What the case printed comes first, then the run report and the notes, a line each. The
    // element is written for passed cases too.
    std::string out = r.report.output;
    for (const std::string& line : r.report.run_report) out += line + "\n";
    for (const std::string& note : r.report.notes) out += note + "\n";
    ok = ok && xmlTextWriterWriteElement(w, x("system-out"), x(xml_text(out))) >= 0;
    ok = ok && xmlTextWriterEndElement(w) >= 0;
  }
  ok = ok && xmlTextWriterEndDocument(w) >= 0;  // closes every open element
  // Has to come before the buffer is read, and also runs after a failure, so that the writer is
  // freed either way.
  xmlFreeTextWriter(w);  // flushes into the buffer
  if (!ok) return "cannot write the JUnit file " + file.string() + ": the XML writer failed";
  return write_file(file, std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                      static_cast<size_t>(xmlBufferLength(buffer.get()))));
}

}  // namespace panelsim::scenario
