#ifndef PANELSIM_DATA_TEXT_ENCODING_H
#define PANELSIM_DATA_TEXT_ENCODING_H

// "Utf16Strlen" and the four converters between UTF-8, UTF-16 (little-endian, the panel's order)
// and GB18030, done by the system's iconv. A converter's word 1 is the source text and word 2 the
// address of a destination descriptor: two words, the buffer's address and its size in bytes. The
// answer is the number of units written (16-bit units for UTF-16, bytes otherwise), terminator
// excluded, or -1 with a code of error_codes.h (40-49, or 5) in the error word; a failed
// conversion leaves an empty string in the buffer, never part of the text. A buffer address of 0
// asks for the size the text needs. Details on the reference page docs/host-services.md.

#include <memory>

#include "panelsim/data/iconv_converter.h"
#include "panelsim/dispatch/service.h"

namespace panelsim {

class TextEncodingService : public Service {
 public:
  explicit TextEncodingService(const ServiceContext& context);

  void register_commands(CommandTable& table) override;

 private:
  enum class Form { kUtf8, kUtf16, kGb };
  int utf16_strlen(const Request& request);
  int utf8_to_utf16(const Request& r) { return convert(r, utf8_to_utf16_, Form::kUtf8, Form::kUtf16); }
  int utf16_to_utf8(const Request& r) { return convert(r, utf16_to_utf8_, Form::kUtf16, Form::kUtf8); }
  int utf16_to_gb(const Request& r) { return convert(r, utf16_to_gb_, Form::kUtf16, Form::kGb); }
  int gb_to_utf16(const Request& r) { return convert(r, gb_to_utf16_, Form::kGb, Form::kUtf16); }
  int convert(const Request& request, IconvConverter& converter, Form from, Form to);

  const ServiceContext& context_;
  IconvConverter utf8_to_utf16_;
  IconvConverter utf16_to_utf8_;
  IconvConverter utf16_to_gb_;
  IconvConverter gb_to_utf16_;
};

}  // namespace panelsim

#endif
