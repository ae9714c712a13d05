/*
 * Answers the text requests of macros by measuring UTF-16 text and converting between encodings.
 * The small converter members of the class hand their own IconvConverter and the two forms to
 * convert(), which checks the record, converts into a temporary vector and copies to the macro's
 * buffer only once the whole result is known to fit. The source must be terminated, as its length
 * is found by scanning.
 */
#include "panelsim/data/text_encoding.h"

#include <climits>
#include <cstring>
#include <vector>

#include "macro_runtime/commands.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/dispatch/record_words.h"
#include "panelsim/data/utf16_text.h"
#include "macro_runtime/service_records.h"

namespace panelsim {
namespace {

using record_words::integer;
using record_words::address;
using record_words::record;
using record_words::set_error;

constexpr char kUtf8[] = "UTF-8";
constexpr char kUtf16[] = "UTF-16LE";  // the panel's byte order, no byte-order mark
constexpr char kGb[] = "GB18030";

}  // namespace

// Each converter takes the target encoding first and the source second, the argument order of
// iconv_open. The context is kept by reference and must outlive the service.
TextEncodingService::TextEncodingService(const ServiceContext& context)
    : context_(context),
      utf8_to_utf16_(kUtf16, kUtf8),
      utf16_to_utf8_(kUtf8, kUtf16),
      utf16_to_gb_(kGb, kUtf16),
      gb_to_utf16_(kUtf16, kGb) {}

int TextEncodingService::utf16_strlen(const Request& request) {
  const void* text = address<const void>(record<Utf16StrlenParam>(request).arg[0]);
  if (text == nullptr) {
    set_error(request, kBadArgument);
    return kRequestFailed;
  }
  const size_t units = utf16_length(text);
  // A length beyond INT_MAX is answered as INT_MAX, since a wrapped int could look like a failure.
  return units > INT_MAX ? INT_MAX : static_cast<int>(units);
}

void TextEncodingService::register_commands(CommandTable& table) {
  table.add<kUtf16Strlen, &TextEncodingService::utf16_strlen>(this);
  table.add<kUtf8ToUtf16, &TextEncodingService::utf8_to_utf16>(this);
  table.add<kUtf16ToUtf8, &TextEncodingService::utf16_to_utf8>(this);
  table.add<kUtf16ToGb, &TextEncodingService::utf16_to_gb>(this);
  table.add<kGbToUtf16, &TextEncodingService::gb_to_utf16>(this);
}

int TextEncodingService::convert(const Request& request, IconvConverter& converter, Form from,
                                 Form to) {
  const TextConvertParam& words = record<TextConvertParam>(request);
  const char* source = address<const char>(words.arg[0]);
  const MacroWord* destination = address<const MacroWord>(words.arg[1]);
  if (source == nullptr || destination == nullptr) {
    set_error(request, kBadArgument);
    return kRequestFailed;
  }
  char* buffer = address<char>(destination[0]);
  const int32_t capacity = integer(destination[1]);
  // The capacity matters only with a buffer, so a size query may carry any value there. Refusing
  // negatives here also keeps the casts to size_t below from turning -1 into a huge room.
  if (buffer != nullptr && capacity < 0) {
    set_error(request, kBadArgument);
    return kRequestFailed;
  }
  const size_t unit = to == Form::kUtf16 ? 2 : 1;
  // On every failure the buffer holds an empty string, when it has room for one.
  const auto fail = [&](int32_t code) {
    if (buffer != nullptr && static_cast<size_t>(capacity) >= unit) std::memset(buffer, 0, unit);
    set_error(request, code);
    return kRequestFailed;
  };
  if (!converter.available()) return fail(kTextNoConverter);

  const size_t source_bytes = from == Form::kUtf16 ? 2 * utf16_length(source) : std::strlen(source);
  context_.trace.annotate_json("source_bytes", std::to_string(source_bytes));
  std::vector<char> converted;
  if (!converter.convert(source, source_bytes, converted)) return fail(kTextInvalid);
  const size_t units = converted.size() / unit;
  if (units > INT_MAX) return fail(kTextTooSmall);
  if (buffer == nullptr) return static_cast<int>(units);  // a size query: nothing written
  // The terminator needs room too: "AB" to UTF-16 gives 4 bytes plus 2, so a capacity of 5 fails
  // and 6 succeeds with the answer 2.
  if (converted.size() + unit > static_cast<size_t>(capacity)) return fail(kTextTooSmall);
  std::memcpy(buffer, converted.data(), converted.size());
  std::memset(buffer + converted.size(), 0, unit);
  return static_cast<int>(units);
}

}  // namespace panelsim
