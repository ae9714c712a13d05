// The durations of `--for`, `--at` and `--coverage-timeout`: what each text reads as, and what a
// refusal says of the limits.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "panelsim/triggers/duration_text.h"

namespace panelsim::triggers {
namespace {

// The refusals are compared whole, so a change of the parser's wording has to be made here too.
constexpr char kForm[] = "a duration is a number and a unit: 500ms, 5s, 1.5s, 10m or 1h (a number alone is seconds)";
constexpr char kTooLong[] = "the longest duration is 366 days";
constexpr char kTooShort[] = "the smallest duration above 0 is 1 ms (durations are whole milliseconds)";

TEST(DurationText, ReadsWholeMillisecondsUpTo366Days) {
  // 366 days are 8784 hours, 31622400 seconds or 31622400000 ms, so the last three rows reach the
  // limit in each of these units. "0.0010s" is accepted because its value, 1 ms, is whole in spite
  // of the fourth decimal.
  const struct {
    const char* text;
    int64_t ms;
  } rows[] = {
      {"0", 0},          {"0ms", 0},        {"1ms", 1},         {"500ms", 500},     {"5", 5000},
      {"1.5s", 1500},    {"0.001", 1},      {"0.0010s", 1},     {"10m", 600000},    {"1h", 3600000},
      {"007s", 7000},    {"8784h", kLongestDurationMs},          {"31622400s", kLongestDurationMs},
      {"31622400000ms", kLongestDurationMs},
  };
  for (const auto& row : rows) {
    // A start value that no row expects shows that the parser stored its result, also for 0.
    int64_t ms = -1;
    EXPECT_EQ(parse_duration_ms(row.text, &ms), "") << row.text;
    EXPECT_EQ(ms, row.ms) << row.text;
  }
}

TEST(DurationText, RefusalsSayTheFormOrTheLimits) {
  // `text` is a std::string because one row holds a NUL byte, where a C string would end. 1.0005s
  // is 1000.5 ms, so its refusal offers the whole values on either side, 1000 and 1001.
  const struct {
    std::string text;
    std::string problem;
  } rows[] = {
      {"", kForm},             {"s", kForm},            {"5days", kForm},        {"5x", kForm},
      {"5 s", kForm},          {"-5s", kForm},          {"+5s", kForm},          {".5s", kForm},
      {"5.s", kForm},          {"1..5s", kForm},        {"1.2.3", kForm},        {"1e3", kForm},
      {"5S", kForm},           {"5sec", kForm},         {"5ms ", kForm},         {std::string("5\0s", 3), kForm},
      {"8784.0001h", kTooLong}, {"8785h", kTooLong},    {"31622400001ms", kTooLong},
      {"10000000h", kTooLong}, {"99999999999999999999999999999999999999999h", kTooLong},
      {"0.0000001", kTooShort}, {"0.5ms", kTooShort},   {"0.0009s", kTooShort},
      {"1.5ms", "durations are whole milliseconds: 1ms or 2ms?"},
      {"1.0005s", "durations are whole milliseconds: 1000ms or 1001ms?"},
  };
  for (const auto& row : rows) {
    int64_t ms = -1;
    EXPECT_EQ(parse_duration_ms(row.text, &ms), row.problem) << row.text;
    // A refusal leaves the caller's value as it was.
    EXPECT_EQ(ms, -1) << row.text;
  }
}

// What a message shows of a duration reads back as that duration.
TEST(DurationText, TextReadsBackAsTheSameDuration) {
  // The text uses the largest unit that gives a whole number: 5400000 ms is 90m because it is not
  // whole hours, and 1500 ms stays in ms rather than becoming 1.5s.
  const struct {
    int64_t ms;
    const char* text;
  } rows[] = {{0, "0"},           {1, "1ms"},       {999, "999ms"},       {1000, "1s"},  {1500, "1500ms"},
              {90000, "90s"},     {300000, "5m"},   {3600000, "1h"},      {5400000, "90m"},
              {kLongestDurationMs, "8784h"},         {kLongestDurationMs - 1, "31622399999ms"}};
  for (const auto& row : rows) {
    EXPECT_EQ(duration_text(row.ms), row.text) << row.ms;
    int64_t back = -1;
    EXPECT_EQ(parse_duration_ms(duration_text(row.ms), &back), "") << row.ms;
    EXPECT_EQ(back, row.ms) << row.ms;
  }
}

}  // namespace
}  // namespace panelsim::triggers
