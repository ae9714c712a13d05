// expect.sent: how the scenario file writes what a macro sent, the mistakes it refuses with their
// place, and the mismatches of the check in hex.
#include <gtest/gtest.h>

#include <string>

#include "panelsim/scenario/scenario_file.h"
#include "panelsim/checks/sent_check.h"

namespace {

using panelsim::SentBytes;
using panelsim::scenario::CaseReport;
using panelsim::scenario::Observation;
using panelsim::scenario::ScenarioError;
using panelsim::scenario::SentChannel;
using panelsim::scenario::SentExpect;
using panelsim::scenario::SentMatch;
using panelsim::scenario::check_sent;
using panelsim::scenario::parse_scenario;

// The expected places are built from this path, but the row about a second expectation for port 1
// spells it out inside its message, so changing the path here means changing that row too.
constexpr char kFile[] = "/s/suite.scenarios.toml";

std::string with_expect(const std::string& expect) {
  return "project = \"p.toml\"\n[[case]]\nname = \"a\"\nrun = { macro = \"m\" }\n" + expect + "\n";
}

// Gives the message of the ScenarioError, or "" when the text parses, so a mistake that is wrongly
// accepted fails the comparison in the caller. An exception of another type is not caught here and
// fails the test by itself.
std::string scenario_error(const std::string& text) {
  try {
    parse_scenario(text, kFile);
  } catch (const ScenarioError& error) {
    return error.what();
  }
  return "";
}

TEST(SentExpectation, ReadsTheChannelAndHowItsBytesAreMatched) {
  const auto scenario = parse_scenario(
      with_expect("[case.expect]\nsent = [{ port = 1, hex = \"01 03 0a\" }, { socket = 5020, pattern = \"01 ?? 03\" },\n"
                  "        { port = 2, regex = \"01( ..)*\" }, { socket = 5021, hex = \"\" }]"),
      kFile);
  const auto& sent = scenario.cases.at(0).expect.sent;
  // Fatal on purpose: the lines below index up to sent[3], which would be out of range with fewer
  // entries.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].channel, SentChannel::kPort);
  EXPECT_EQ(sent[0].number, 1);
  EXPECT_EQ(sent[0].match, SentMatch::kExact);
  EXPECT_EQ(sent[0].pattern.bytes, (std::vector<int16_t>{0x01, 0x03, 0x0a}));
  EXPECT_EQ(sent[0].pos.str(), std::string(kFile) + ":6:9");
  EXPECT_EQ(sent[1].channel, SentChannel::kSocket);
  EXPECT_EQ(sent[1].number, 5020);
  EXPECT_EQ(sent[1].match, SentMatch::kPattern);
  // The elements are int16_t rather than bytes, which leaves room for kAnyByte beside the 256 real
  // byte values.
  EXPECT_EQ(sent[1].pattern.bytes, (std::vector<int16_t>{0x01, panelsim::scenario::kAnyByte, 0x03}));
  EXPECT_EQ(sent[2].match, SentMatch::kRegex);
  EXPECT_EQ(sent[2].regex, "01( ..)*");
  EXPECT_TRUE(sent[3].pattern.bytes.empty());  // nothing may be sent
}

// Mistakes inside a value are placed at that value, while a missing, doubled or conflicting key is
// placed at the brace of its table. In the first row column 41 is the 2 of "bytes = 2", not the
// key. The "character" numbers within hex text count from 1 and include spaces: in "01 3" the lone
// digit is character 4.
TEST(SentExpectation, MistakesAreRefusedWithTheirPlace) {
  struct Row {
    std::string expect;
    // Only the start of the message, from the colon after the file name. Some rows stop early, as
    // the regex row does before the detail that follows "is no regular expression: ".
    std::string message;
  } rows[] = {
      {"sent = [{ port = 1, hex = \"01\", bytes = 2 }]",
       ":6:41: unknown key \"bytes\" in a sent expectation (it takes port, socket, hex, pattern, regex)"},
      {"sent = [{ hex = \"01\" }]",
       ":6:9: a sent expectation names one channel: 'port' (the project's [ports.N]) or 'socket' (a TCP port)"},
      {"sent = [{ port = 1, socket = 2, hex = \"01\" }]", ":6:9: a sent expectation names one channel"},
      {"sent = [{ port = 1 }]",
       ":6:9: a sent expectation takes one of 'hex' (exact bytes), 'pattern' (hex, ?? for any byte) or 'regex' "
       "(over the hex text)"},
      {"sent = [{ port = 1, hex = \"01\", regex = \"01\" }]", ":6:9: a sent expectation takes one of 'hex'"},
      {"sent = [{ socket = 0, hex = \"01\" }]", ":6:20: socket = 0 is outside 1..65535"},
      {"sent = [{ port = \"1\", hex = \"01\" }]", ":6:18: port must be an integer"},
      {"sent = [{ port = 1, hex = \"01 3\" }]",
       ":6:27: hex = \"01 3\": odd number of hex digits: the byte at character 4 has one digit"},
      {"sent = [{ port = 1, hex = \"01 ?? 03\" }]",
       ":6:27: hex = \"01 ?? 03\" holds ?? (any byte): exact bytes have none, a 'pattern' has"},
      {"sent = [{ port = 1, pattern = \"01 0x\" }]", ":6:31: pattern = \"01 0x\": 'x' at character 5 is no hex digit"},
      {"sent = [{ port = 1, regex = \"(01\" }]", ":6:29: regex = \"(01\" is no regular expression: "},
      {"sent = [{ port = 1, regex = \"" + std::string(1025, '.') + "\" }]",
       ":6:29: regex = \"" + std::string(60, '.') + "...\" (1025 bytes) is longer than 1024 characters"},
      {"sent = [{ port = 1, hex = \"01\" },\n  { port = 1, pattern = \"??\" }]",
       ":7:3: port 1 has a sent expectation already, at /s/suite.scenarios.toml:6:9: write all it sends in one"},
      {"sent = [\"01 02\"]", ":6:9: expect.sent items must be a table"},
      {"sent = { port = 1, hex = \"01\" }", ":6:8: expect.sent must be an array"},
  };
  for (const Row& r : rows) {
    const std::string error = scenario_error(with_expect("[case.expect]\n" + r.expect));
    // rfind with position 0 can only match at the very start, so this is a prefix test. An empty
    // error gives npos and fails.
    EXPECT_EQ(error.rfind(kFile + r.message, 0), 0u) << r.expect << "\n" << error;
  }
}

// The peers' bytes read through the same hex grammar, and are exact.
TEST(SentExpectation, PeersBytesShareTheHexGrammar) {
  const std::string peer = "[[case.peer]]\nkind = \"serial\"\nport = 1\nscript = [{ ";
  EXPECT_EQ(scenario_error(with_expect(peer + "when_hex = \"11 0g\" }]")),
            std::string(kFile) + ":8:24: when_hex = \"11 0g\": 'g' at character 5 is no hex digit");
  EXPECT_EQ(scenario_error(with_expect(peer + "send_hex = \"11 ??\" }]")),
            std::string(kFile) + ":8:24: send_hex = \"11 ??\": ?? (any byte) has no place here: the bytes are exact");
}

// Builds the expectation without the scenario parser, so these tests exercise check_sent alone.
// The made-up position f.toml:3:9 is what every expected message starts with.
SentExpect expectation(SentMatch match, const std::string& text) {
  SentExpect e;
  e.channel = SentChannel::kPort;
  e.number = 1;
  e.match = match;
  e.pos = {"f.toml", 3, 9};
  if (match == SentMatch::kRegex) {
    e.regex = text;
  } else {
    std::string error;
    e.pattern = panelsim::scenario::parse_hex_pattern(text, &error).value();
  }
  return e;
}

// The mismatch of `e` against `sent` on port 1, "" when it holds.
std::string mismatch(const SentExpect& e, const std::string& sent, uint64_t total = 0) {
  Observation seen;
  // With nothing sent, port 1 gets no entry at all, so the empty rows cover a port that is absent
  // from the observation. A `total` of 0 means that all bytes were kept; a larger one stands for
  // bytes that went out but were not stored.
  if (!sent.empty()) seen.port_sent[1] = SentBytes{sent, total ? total : sent.size()};
  CaseReport report;
  check_sent({e}, seen, &report);
  if (report.mismatches.empty()) return "";
  EXPECT_EQ(report.mismatches.size(), 1u);
  const auto& m = report.mismatches.front();
  return m.pos.str() + ": " + m.what + ": expected " + m.expected + ", got " + m.actual;
}

TEST(SentExpectation, AMismatchShowsTheFirstDifferenceInHex) {
  std::string long_run(100, '\x55');
  std::string long_other = long_run;
  // The shown window starts 16 bytes before the difference, 70 - 16 = 54, and holds 32 bytes, so
  // the 56 comes after sixteen 55s.
  long_other[70] = '\x56';
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += i ? " 55" : "55";
  struct Row {
    SentMatch match;
    std::string expected;
    // Bytes that include a zero need the constructor with a length, as in the rows with \x00; a
    // plain literal would be cut at the zero.
    std::string sent;
    std::string message;  // "" when the expectation holds
  } rows[] = {
      {SentMatch::kExact, "01 02 03", "\x01\x02\x03", ""},
      {SentMatch::kExact, "01 02 03", "\x01\x02\x04",
       "f.toml:3:9: bytes sent on port 1 differ at offset 2: expected 01 02 03 (3 bytes), got 01 02 04 (3 bytes)"},
      {SentMatch::kExact, "01 02 03", "\x01\x02\x03\x04",
       "f.toml:3:9: bytes sent on port 1 differ at offset 3: expected 01 02 03 (3 bytes), got 01 02 03 04 (4 bytes)"},
      {SentMatch::kExact, "", "", ""},
      {SentMatch::kExact, "", "\x80",
       "f.toml:3:9: bytes sent on port 1 differ at offset 0: expected nothing (0 bytes), got 80 (1 byte)"},
      {SentMatch::kPattern, "01 ?? FF", std::string("\x01\x00\xff", 3), ""},
      {SentMatch::kPattern, "?? ?? FE", std::string("\x01\x00\xff", 3),
       "f.toml:3:9: bytes sent on port 1 differ at offset 2: expected ?? ?? FE (3 bytes), got 01 00 FF (3 bytes)"},
      // Far into a long exchange, both sides are shown from a little before the difference.
      {SentMatch::kExact, long_text, long_other,
       "f.toml:3:9: bytes sent on port 1 differ at offset 70: expected from offset 54: ... 55 55 55 55 55 55 55 55 55 "
       "55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 ... (100 bytes), got from offset 54: ... "
       "55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 56 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 ... (100 bytes)"},
      {SentMatch::kRegex, "01 0[0-9]", "\x01\x05", ""},
      {SentMatch::kRegex, "01 0a", "\x01\x0a", ""},  // letters in either case
      {SentMatch::kRegex, "01", "\x01\x05",
       "f.toml:3:9: bytes sent on port 1: expected hex text matching /01/, got 01 05 (2 bytes)"},
  };
  // A regex has to match the whole hex text, not a part of it: /01/ fails on "01 05" although the
  // text contains 01.
  for (const Row& r : rows) {
    EXPECT_EQ(mismatch(expectation(r.match, r.expected), r.sent), r.message) << r.expected;
  }
}

// In the first check both kept bytes agree, so the difference is put at offset 2, the first byte
// past the expected ones.
TEST(SentExpectation, WhatWasNotKeptOrIsTooLongForARegexIsSaidSo) {
  // More went out than was kept: equal kept bytes are no match.
  EXPECT_EQ(mismatch(expectation(SentMatch::kExact, "01 02"), "\x01\x02", 5000000),
            "f.toml:3:9: bytes sent on port 1 differ at offset 2: expected 01 02 (2 bytes), got 01 02 (5000000 bytes, "
            "the first 2 kept)");
  // One byte over the limit. The regex would match this text of repeated 01, so the mismatch can
  // come only from the length.
  const std::string many(panelsim::scenario::kMostRegexBytes + 1, '\x01');
  EXPECT_EQ(mismatch(expectation(SentMatch::kRegex, "(01 )*01"), many),
            "f.toml:3:9: bytes sent on port 1: expected hex text matching /(01 )*01/ (at most 1024 bytes), got 1025 "
            "bytes, too many for a regex: write a 'pattern'");
}

}  // namespace
