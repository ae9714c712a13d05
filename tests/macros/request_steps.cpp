/*
 * Turns the requests a fake host recorded into plain steps, builds the steps a test expects, and
 * compares the two lists. The word and dword builders each append a pair of steps, a memory
 * transfer and a byte-order conversion, in the order that fits the direction. Builders return the
 * object itself, so calls chain and their order is the order of the expected requests. A mismatch
 * is reported through the stream operator, which leaves out fields that a step does not use.
 */
#include "request_steps.h"

#include <gtest/gtest.h>

namespace macro_tests {

std::ostream& operator<<(std::ostream& out, const Step& step) {
  out << step.command;
  if (!step.variable.empty()) {
    out << " \"" << step.variable << "\"[" << step.index << "] " << step.count << " bytes";
  }
  if (step.type != 0) out << " type " << step.type;
  return out;
}

std::vector<Step> recorded_steps(const test_support::FakeHost& fake) {
  std::vector<Step> out;
  for (const test_support::Request& r : fake.requests()) {
    Step step;
    step.command = r.command;
    // The record type must match the command, since the request's data is read as that struct.
    // Commands outside these two branches keep an empty variable and zeros, just as command()
    // builds them, so the two compare equal.
    if (r.command == MACRO_CMD_GET_MEM || r.command == MACRO_CMD_SET_MEM) {
      const auto rec = r.as<MemParam>();
      step.variable = rec.name;
      step.index = rec.index;
      step.count = rec.count;
    } else if (r.command == MACRO_CMD_BYTE_ORDER) {
      const auto rec = r.as<ByteOrderParam>();
      step.variable = rec.name;
      step.index = rec.index;
      step.count = rec.count;
      step.type = rec.type;
    }
    out.push_back(step);
  }
  return out;
}

Steps& Steps::add(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

Steps& Steps::command(const std::string& name) { return add({name, "", 0, 0, 0}); }

// A read fetches the bytes first and converts them afterwards.
Steps& Steps::get_word(const std::string& variable, int32_t index) {
  get_mem(variable, index, 2);
  return add({MACRO_CMD_BYTE_ORDER, variable, index, 2, MACRO_TYPE_WORD});
}

Steps& Steps::get_dword(const std::string& variable, int32_t index) {
  get_mem(variable, index, 4);
  return add({MACRO_CMD_BYTE_ORDER, variable, index, 4, MACRO_TYPE_DWORD});
}

// A write converts first, so that the bytes are in the variable's order when they are sent.
Steps& Steps::set_word(const std::string& variable, int32_t index) {
  add({MACRO_CMD_BYTE_ORDER, variable, index, 2, MACRO_TYPE_WORD});
  return set_mem(variable, index, 2);
}

Steps& Steps::set_dword(const std::string& variable, int32_t index) {
  add({MACRO_CMD_BYTE_ORDER, variable, index, 4, MACRO_TYPE_DWORD});
  return set_mem(variable, index, 4);
}

Steps& Steps::get_mem(const std::string& variable, int32_t index, uint32_t count) {
  return add({MACRO_CMD_GET_MEM, variable, index, count, 0});
}

Steps& Steps::set_mem(const std::string& variable, int32_t index, uint32_t count) {
  return add({MACRO_CMD_SET_MEM, variable, index, count, 0});
}

Steps& Steps::draw_picture() {
  return command(MACRO_CMD_CREATE_CANVAS)
      .command(MACRO_CMD_LOAD_SYS_INFO)
      .command(MACRO_CMD_DRAW_LINE)
      .command(MACRO_CMD_RENDER)
      .command(MACRO_CMD_FREE_CANVAS);
}

testing::AssertionResult same_steps(const std::vector<Step>& actual,
                                    const std::vector<Step>& expected) {
  // The shared length is compared first, so a wrong request is named by its position even when the
  // lengths differ too. A length message therefore means that the shorter run is a prefix of the
  // longer one.
  const size_t common = actual.size() < expected.size() ? actual.size() : expected.size();
  for (size_t i = 0; i < common; ++i) {
    if (!(actual[i] == expected[i])) {
      return testing::AssertionFailure() << "request " << i << " is " << actual[i]
                                         << ", expected " << expected[i];
    }
  }
  if (actual.size() != expected.size()) {
    return testing::AssertionFailure() << actual.size() << " requests, expected "
                                       << expected.size();
  }
  return testing::AssertionSuccess();
}

}  // namespace macro_tests
