/*
 * Answers variable requests from a map of 16-bit word vectors that grow on demand. The constructor
 * installs responders that capture this, so the table must stay where it is and live as long as
 * the fake may send it requests. Each request passes the owner check before it touches a variable.
 * The test's own accessors work on the same map, and the reading ones leave it unchanged.
 */
#include "variable_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test_support {

VariableTable::VariableTable(FakeHost& fake, std::string owner) : owner_(std::move(owner)) {
  fake.respond(MACRO_CMD_GET_MEM, [this](const Request&, void* params) {
    auto* rec = static_cast<MemParam*>(params);
    if (!owned(rec->macro_id) || rec->index < 0) return Answer{0, {}};
    // The hook runs before the vector is sized and copied, so a value it stores is already part of
    // this answer.
    if (before_read) before_read(rec->name, rec->index);
    // The index counts words but count is in bytes, and an odd byte takes a whole word: index 3
    // with count 5 needs 3 + 3 = 6 elements.
    const size_t elements = rec->index + (rec->count + 1) / 2;
    std::vector<uint16_t>& words = grow(rec->name, elements);
    std::memcpy(rec->buffer, words.data() + rec->index, rec->count);
    return Answer{1, {}};
  });
  fake.respond(MACRO_CMD_SET_MEM, [this](const Request&, void* params) {
    auto* rec = static_cast<MemParam*>(params);
    if (!owned(rec->macro_id) || rec->index < 0) return Answer{0, {}};
    const size_t elements = rec->index + (rec->count + 1) / 2;
    std::vector<uint16_t>& words = grow(rec->name, elements);
    std::memcpy(words.data() + rec->index, rec->buffer, rec->count);
    // Counts requests only; values that the test stores with set_word or set_dword do not mark the
    // variable as written.
    ++written_[rec->name];
    return Answer{1, {}};
  });
  fake.respond(MACRO_CMD_BYTE_ORDER, [this](const Request&, void* params) {
    auto* rec = static_cast<ByteOrderParam*>(params);
    return Answer{owned(rec->macro_id) ? 1 : 0, {}};
  });
}

bool VariableTable::owned(const char* macro_id) const {
  if (macro_id != nullptr && owner_ == macro_id) return true;
  ADD_FAILURE() << "variable request names owner " << (macro_id ? macro_id : "(null)")
                << ", expected " << owner_;
  return false;
}

std::vector<uint16_t>& VariableTable::grow(const std::string& name, size_t elements) {
  std::vector<uint16_t>& words = variables_[name];
  if (words.size() < elements) words.resize(elements, 0);
  return words;
}

void VariableTable::set_word(const std::string& name, int32_t index, uint16_t value) {
  grow(name, index + 1)[index] = value;
}

void VariableTable::set_dword(const std::string& name, int32_t index, uint32_t value) {
  std::vector<uint16_t>& words = grow(name, index + 2);
  // For example, 0x12345678 at index 4 puts 0x5678 in element 4 and 0x1234 in element 5.
  words[index] = static_cast<uint16_t>(value);
  words[index + 1] = static_cast<uint16_t>(value >> 16);
}

uint16_t VariableTable::word(const std::string& name, int32_t index) const {
  const auto it = variables_.find(name);
  // The cast turns a negative index into a huge one, so it reads as 0 too.
  if (it == variables_.end() || static_cast<size_t>(index) >= it->second.size()) return 0;
  return it->second[index];
}

uint32_t VariableTable::dword(const std::string& name, int32_t index) const {
  return word(name, index) | static_cast<uint32_t>(word(name, index + 1)) << 16;
}

std::vector<uint16_t> VariableTable::words(const std::string& name, int32_t first,
                                           int32_t count) const {
  std::vector<uint16_t> out;
  for (int32_t i = 0; i < count; ++i) out.push_back(word(name, first + i));
  return out;
}

}  // namespace test_support
