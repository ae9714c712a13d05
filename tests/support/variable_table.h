#ifndef TESTS_SUPPORT_VARIABLE_TABLE_H
#define TESTS_SUPPORT_VARIABLE_TABLE_H

// Macro variables kept in the test: serves "GetMem", "SetMem" and "ByteOrder" (an identity
// conversion that answers 1) for one owner, on top of FakeHost::respond. Elements are 16-bit
// words, as the project's macros count them; a double word at index i takes elements i and
// i + 1, low word first. Variables start empty and read as zero wherever nothing was stored.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace test_support {

class VariableTable {
 public:
  // Requests naming another owner than `owner` fail the test and are answered 0.
  VariableTable(FakeHost& fake, std::string owner);

  void set_word(const std::string& name, int32_t index, uint16_t value);
  void set_dword(const std::string& name, int32_t index, uint32_t value);
  uint16_t word(const std::string& name, int32_t index) const;
  uint32_t dword(const std::string& name, int32_t index) const;
  // Elements first to first + count - 1 of `name`.
  std::vector<uint16_t> words(const std::string& name, int32_t first, int32_t count) const;
  // Whether any request wrote to `name`.
  bool written(const std::string& name) const { return written_.count(name) != 0; }

  // Called before each "GetMem" is served, with the variable name and element index.
  std::function<void(const std::string& name, int32_t index)> before_read;

 private:
  std::vector<uint16_t>& grow(const std::string& name, size_t elements);
  bool owned(const char* macro_id) const;

  std::string owner_;
  std::map<std::string, std::vector<uint16_t>> variables_;
  std::map<std::string, int> written_;
};

}  // namespace test_support

#endif
