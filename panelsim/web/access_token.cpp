/*
 * Makes a token from 16 random bytes written as hex digits, and compares a given text with it.
 */
#include "panelsim/web/access_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace panelsim::serve {

std::string make_access_token() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or give fewer bytes than asked, so the loop asks for the rest.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the access token");
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const uint8_t b : bytes) {
    // High half first: 0x3f becomes "3f".
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

bool same_token(const std::string& given, const std::string& token) {
  if (given.size() != token.size()) return false;
  unsigned char differ = 0;
  // Gathers every difference without leaving early; the equal sizes keep both indexes in range.
  for (size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  return differ == 0;
}

}  // namespace panelsim::serve
