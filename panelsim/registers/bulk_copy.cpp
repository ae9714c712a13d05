/*
 * Copies a block of memory in 64-byte steps of SSE2 loads and stores where the build has them, and
 * hands what remains to memcpy. `at` carries the position from the loop to that last call.
 */
#include "panelsim/registers/bulk_copy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace panelsim {

void bulk_copy(void* to, const void* from, size_t count) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  size_t at = 0;
#if defined(__SSE2__)
  // Four loads, then four stores: 64 bytes a step, unaligned either side.
  for (; at + 64 <= count; at += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 48), d);
  }
#endif
  // With SSE2 a count of 130 leaves 2 bytes for this call; without it `at` is still 0 and
  // everything is copied here.
  std::memcpy(out + at, in + at, count - at);
}

}  // namespace panelsim
