#include "panelsim/recording/project_hash.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace panelsim {
namespace {

// OpenSSL's libcrypto, opened when a hash is first asked for rather than linked: panelsim starts
// without it (only serve's module links it, for its HTTP library, and the package depends on it
// through that module), and a session hashes its project file once. Its soname is the one the
// build found (PANELSIM_LIBCRYPTO).
struct Crypto {
  using Sha256 = const void* (*)();
  using Digest = int (*)(const void* data, size_t count, unsigned char* digest, unsigned int* size,
                         const void* type, void* engine);
  Sha256 sha256 = nullptr;
  Digest digest = nullptr;
};

const Crypto& crypto() {
  static const Crypto loaded = [] {
    void* library = ::dlopen(PANELSIM_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      throw std::runtime_error(std::string("the project file's hash needs OpenSSL's libcrypto (" PANELSIM_LIBCRYPTO
                                           "), which cannot be loaded: ") +
                               (why != nullptr ? why : "unknown error"));
    }
    Crypto found;
    found.sha256 = reinterpret_cast<Crypto::Sha256>(::dlsym(library, "EVP_sha256"));
    found.digest = reinterpret_cast<Crypto::Digest>(::dlsym(library, "EVP_Digest"));
    if (found.sha256 == nullptr || found.digest == nullptr) {
      throw std::runtime_error("the project file's hash needs EVP_Digest and EVP_sha256 of " PANELSIM_LIBCRYPTO
                               ", which does not have them");
    }
    return found;
  }();
  return loaded;
}

}  // namespace

std::string sha256_hex(const std::string& bytes) {
  const Crypto& library = crypto();
  unsigned char digest[64];
  unsigned int length = 0;
  if (library.digest(bytes.data(), bytes.size(), digest, &length, library.sha256(), nullptr) != 1 || length != 32) {
    throw std::runtime_error("libcrypto could not hash the project file");
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

std::optional<std::string> file_sha256_hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return sha256_hex(bytes);
}

}  // namespace panelsim
