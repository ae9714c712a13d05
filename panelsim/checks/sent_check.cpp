/*
 * Looks up what was sent on each expected port or socket and compares it either byte by byte, with
 * wildcards, or as hex text against a regular expression. check_sent picks the channel and the
 * comparison; the two comparisons append to the report only when they fail. SentBytes may keep
 * fewer bytes than were sent, so lengths are judged by its total and contents by the bytes kept.
 */
#include "panelsim/checks/sent_check.h"

#include <regex>
#include <string>
#include <string_view>

namespace panelsim::scenario {
namespace {

std::string channel_name(const SentExpect& e) {
  return (e.channel == SentChannel::kPort ? "port " : "socket ") + std::to_string(e.number);
}

std::string byte_count(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Where the excerpts of both sides start: a little before the first difference, so that the
// reader sees what led up to it.
size_t excerpt_start(size_t offset) { return offset < kShownSentBytes / 2 ? 0 : offset - kShownSentBytes / 2; }

// At most kShownSentBytes from `start`, marked when the excerpt begins later than offset 0.
std::string excerpt(std::string_view bytes, size_t start) {
  // start may not exceed the size, or substr throws. check_bytes ensures this, since its start is
  // never beyond the first difference, which lies within the kept bytes or at their end.
  if (bytes.empty()) return "nothing";
  const std::string text = to_hex(bytes.substr(start), kShownSentBytes);
  return start == 0 ? text : "from offset " + std::to_string(start) + ": ... " + text;
}

std::string excerpt(const HexPattern& p, size_t start) {
  if (p.bytes.empty()) return "nothing";
  HexPattern shown;
  // Stops at the pattern's end or after kShownSentBytes elements. Copying them into a HexPattern
  // keeps wildcards as wildcards in the printed text.
  for (size_t k = start; k < p.bytes.size() && k < start + kShownSentBytes; ++k) shown.bytes.push_back(p.bytes[k]);
  std::string text = to_hex(shown);
  if (start + kShownSentBytes < p.bytes.size()) text += " ...";
  return start == 0 ? text : "from offset " + std::to_string(start) + ": ... " + text;
}

void check_bytes(const SentExpect& e, const SentBytes& seen, CaseReport* report) {
  const std::string_view got = seen.bytes;
  const size_t common = got.size() < e.pattern.bytes.size() ? got.size() : e.pattern.bytes.size();
  size_t offset = 0;
  while (offset < common && (e.pattern.bytes[offset] == kAnyByte ||
                              e.pattern.bytes[offset] == static_cast<unsigned char>(got[offset]))) {
    ++offset;
  }
  if (offset == common && e.pattern.bytes.size() == seen.total) return;
  // Both excerpts use the same start so that they line up: a difference at offset 40 shows bytes
  // from offset 24 on in each.
  const size_t start = excerpt_start(offset);
  std::string actual = excerpt(got, start) + " (" + byte_count(seen.total);
  if (seen.total > got.size()) actual += ", the first " + std::to_string(got.size()) + " kept";
  report->mismatches.push_back({e.pos, "bytes sent on " + channel_name(e) + " differ at offset " + std::to_string(offset),
                                excerpt(e.pattern, start) + " (" + byte_count(e.pattern.bytes.size()) + ")",
                                actual + ")"});
}

void check_regex(const SentExpect& e, const SentBytes& seen, CaseReport* report) {
  const std::string what = "bytes sent on " + channel_name(e);
  const std::string expected = "hex text matching /" + e.regex + "/";
  // Has to come before the regex is run, as the limit protects the stack.
  if (seen.total > kMostRegexBytes) {
    report->mismatches.push_back({e.pos, what, expected + " (at most " + byte_count(kMostRegexBytes) + ")",
                                  byte_count(seen.total) + ", too many for a regex: write a 'pattern'"});
    return;
  }
  const std::string text = to_hex(seen.bytes);
  // regex_match requires the whole text to match, not a part of it. Because of icase, the
  // expression may write hex digits in either case.
  if (std::regex_match(text, std::regex(e.regex, std::regex::ECMAScript | std::regex::icase))) return;
  report->mismatches.push_back(
      {e.pos, what, expected, (text.empty() ? std::string("nothing") : text) + " (" + byte_count(seen.total) + ")"});
}

}  // namespace

void check_sent(const std::vector<SentExpect>& expectations, const Observation& seen, CaseReport* report) {
  // Static so that the reference below stays valid. A channel with no entry is treated as one that
  // sent zero bytes, so an expectation of nothing holds there.
  static const SentBytes kNothing;
  for (const SentExpect& e : expectations) {
    const auto& channels = e.channel == SentChannel::kPort ? seen.port_sent : seen.socket_sent;
    const auto it = channels.find(e.number);
    const SentBytes& sent = it == channels.end() ? kNothing : it->second;
    if (e.match == SentMatch::kRegex) {
      check_regex(e, sent, report);
    } else {
      check_bytes(e, sent, report);
    }
  }
}

}  // namespace panelsim::scenario
