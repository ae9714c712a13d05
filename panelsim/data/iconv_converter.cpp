#include "panelsim/data/iconv_converter.h"

#include <cerrno>

namespace panelsim {

IconvConverter::IconvConverter(const char* to, const char* from) : to_(to), from_(from) {}

IconvConverter::~IconvConverter() {
  if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
}

bool IconvConverter::available() const {
  if (!opened_) {
    opened_ = true;
    descriptor_ = iconv_open(to_, from_);
  }
  return descriptor_ != reinterpret_cast<iconv_t>(-1);
}

bool IconvConverter::convert(const char* input, size_t size, std::vector<char>& output) {
  output.clear();
  if (!available()) return false;
  iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state per text
  // Four output bytes per input byte cover every pair of the encodings used here.
  output.resize(size * 4 + 16);
  char* in = const_cast<char*>(input);
  size_t in_left = size;
  char* out = output.data();
  size_t out_left = output.size();
  while (in_left > 0) {
    if (iconv(descriptor_, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) continue;
    if (errno != E2BIG) {  // EILSEQ: invalid or unmappable; EINVAL: cut short at the end
      output.clear();
      return false;
    }
    const size_t used = static_cast<size_t>(out - output.data());
    output.resize(output.size() * 2);
    out = output.data() + used;
    out_left = output.size() - used;
  }
  // Flush any shift state (none of the encodings here has one, but iconv may hold output).
  if (iconv(descriptor_, nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1)) {
    output.clear();
    return false;
  }
  output.resize(static_cast<size_t>(out - output.data()));
  return true;
}

}  // namespace panelsim
