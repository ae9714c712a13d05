/*
 * Flattens a CaseReport into one string of length-prefixed fields and rebuilds it, so that a child
 * process can send its report through a pipe. Fields carry no names: encode_report and
 * decode_report must handle them in the same order, and a change to one needs the same change to
 * the other. The report's seconds are not carried; CaseProcess::take_report sets them in the
 * parent.
 */
#include "panelsim/scenario/case_report.h"

#include <cstdlib>

namespace panelsim::scenario {
namespace {

// Each field is "<length>:<bytes>", so any byte may appear in a field.
void put(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

class Fields {
 public:
  explicit Fields(const std::string& bytes) : bytes_(bytes) {}
  // Reads the field at at_ and moves past it: for "3:abc" at 0, the colon is at 1, the length is 3
  // and at_ becomes 5. On failure at_ stays put.
  bool next(std::string* field) {
    const size_t colon = bytes_.find(':', at_);
    if (colon == std::string::npos || colon == at_ || colon - at_ > 12) return false;
    size_t length = 0;
    for (size_t i = at_; i < colon; ++i) {
      if (bytes_[i] < '0' || bytes_[i] > '9') return false;
      length = length * 10 + static_cast<size_t>(bytes_[i] - '0');
    }
    // Compared by subtraction, as adding a huge length to the position could wrap round.
    if (length > bytes_.size() - colon - 1) return false;
    *field = bytes_.substr(colon + 1, length);
    at_ = colon + 1 + length;
    return true;
  }
  // Signs pass, so callers check the range; "12x" fails because parsing stops before the end.
  bool number(long long* value) {
    std::string field;
    if (!next(&field) || field.empty()) return false;
    char* end = nullptr;
    *value = std::strtoll(field.c_str(), &end, 10);
    return *end == '\0';
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  // Not a copy: the string must outlive the reader.
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

std::string encode_report(const CaseReport& report) {
  std::string out;
  put(out, std::to_string(static_cast<int>(report.verdict)));
  put(out, report.ended_process ? "1" : "0");
  put(out, report.error);
  put(out, report.output);
  // Each list is preceded by its count; an empty one is just "1:0".
  put(out, std::to_string(report.notes.size()));
  for (const std::string& note : report.notes) put(out, note);
  put(out, std::to_string(report.run_report.size()));
  for (const std::string& line : report.run_report) put(out, line);
  put(out, std::to_string(report.mismatches.size()));
  for (const Mismatch& m : report.mismatches) {
    put(out, m.pos.file.text());
    put(out, std::to_string(m.pos.line));
    put(out, std::to_string(m.pos.column));
    put(out, m.what);
    put(out, m.expected);
    put(out, m.actual);
  }
  return out;
}

bool decode_report(const std::string& bytes, CaseReport* report) {
  Fields f(bytes);
  CaseReport r;
  long long verdict = 0, count = 0;
  if (!f.number(&verdict) || verdict < 0 || verdict > 2) return false;
  r.verdict = static_cast<Verdict>(verdict);
  long long ended = 0;
  if (!f.number(&ended) || ended < 0 || ended > 1) return false;
  r.ended_process = ended == 1;
  if (!f.next(&r.error) || !f.next(&r.output) || !f.number(&count) || count < 0) return false;
  // Nothing is reserved from the count, so one that is too large just fails when the fields run
  // out.
  for (long long i = 0; i < count; ++i) {
    std::string note;
    if (!f.next(&note)) return false;
    r.notes.push_back(std::move(note));
  }
  if (!f.number(&count) || count < 0) return false;
  for (long long i = 0; i < count; ++i) {
    std::string line;
    if (!f.next(&line)) return false;
    r.run_report.push_back(std::move(line));
  }
  if (!f.number(&count) || count < 0) return false;
  for (long long i = 0; i < count; ++i) {
    Mismatch m;
    long long line = 0, column = 0;
    std::string file;
    if (!f.next(&file) || !f.number(&line) || !f.number(&column) || !f.next(&m.what) ||
        !f.next(&m.expected) || !f.next(&m.actual)) {
      return false;
    }
    m.pos.file = std::move(file);
    m.pos.line = static_cast<int>(line);
    m.pos.column = static_cast<int>(column);
    r.mismatches.push_back(std::move(m));
  }
  // Leftover bytes reject the whole report, and *report is assigned only after every check has
  // passed.
  if (!f.done()) return false;
  *report = std::move(r);
  return true;
}

}  // namespace panelsim::scenario
