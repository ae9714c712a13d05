#ifndef TESTS_MACROS_REQUEST_STEPS_H
#define TESTS_MACROS_REQUEST_STEPS_H

// A macro run as the host saw it: one step per request, with the variable, element index, byte
// count and type code of the variable requests. Expected runs are spelled with Steps' builders,
// one builder call per API call of the body.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace macro_tests {

struct Step {
  std::string command;
  std::string variable;  // variable requests only
  int32_t index = 0;
  uint32_t count = 0;
  int32_t type = 0;  // "ByteOrder" only

  bool operator==(const Step& other) const {
    return command == other.command && variable == other.variable && index == other.index &&
           count == other.count && type == other.type;
  }
};

std::ostream& operator<<(std::ostream& out, const Step& step);

// The requests that `fake` recorded, as steps.
std::vector<Step> recorded_steps(const test_support::FakeHost& fake);

// Builds an expected run.
class Steps {
 public:
  Steps& command(const std::string& name);
  Steps& get_word(const std::string& variable, int32_t index);
  Steps& get_dword(const std::string& variable, int32_t index);
  Steps& set_word(const std::string& variable, int32_t index);
  Steps& set_dword(const std::string& variable, int32_t index);
  Steps& get_mem(const std::string& variable, int32_t index, uint32_t count);
  Steps& set_mem(const std::string& variable, int32_t index, uint32_t count);
  // "CreateCanvas", "LoadSysInfo", "DrawLine", "Render", "FreeCanvas".
  Steps& draw_picture();

  const std::vector<Step>& steps() const { return steps_; }

 private:
  Steps& add(Step step);
  std::vector<Step> steps_;
};

// Reports the first difference between two runs, and a difference in their lengths.
testing::AssertionResult same_steps(const std::vector<Step>& actual,
                                    const std::vector<Step>& expected);

}  // namespace macro_tests

#endif
