#ifndef PANELSIM_DATA_ICONV_CONVERTER_H
#define PANELSIM_DATA_ICONV_CONVERTER_H

// One strict iconv conversion direction: a sequence that is invalid in the source encoding, cut
// short at the end, or without a counterpart in the target fails the whole text. Opened on first
// use: iconv loads a module of the system's per direction, which a session mostly never needs.

#include <iconv.h>

#include <cstddef>
#include <vector>

namespace panelsim {

class IconvConverter {
 public:
  IconvConverter(const char* to, const char* from);
  ~IconvConverter();
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  // False when the system's iconv does not know one of the encodings.
  bool available() const;

  // Converts all `size` bytes of `input` into `output`. Returns false, with `output` empty, when
  // the input cannot be converted.
  bool convert(const char* input, size_t size, std::vector<char>& output);

 private:
  const char* to_;
  const char* from_;
  mutable bool opened_ = false;
  mutable iconv_t descriptor_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace panelsim

#endif
