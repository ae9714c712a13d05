/*
 * Checks the hash of in-memory bytes against fixed SHA-256 digests, then uses that function as the
 * reference for hashing a file, which yields no value when the file cannot be read.
 */
#include "panelsim/recording/project_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace panelsim {
namespace {

TEST(ProjectHash, IsTheSha256OfTheBytes) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string("a\0b", 3)), sha256_hex(std::string("a\0b", 3)));
  EXPECT_NE(sha256_hex(std::string("a\0b", 3)), sha256_hex("a"));
  // Tails of 55, 56 and 64 bytes: the length fits the last block, needs another, or gets its own.
  EXPECT_EQ(sha256_hex(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // Padding adds at least 9 bytes, a marker and the length: 55 + 9 fills one 64-byte block, 56 + 9
  // spills over.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ProjectHash, OfAFileOrNothingWhenItCannotBeRead) {
  const std::string path = ::testing::TempDir() + "project_hash_test.toml";
  // The temporary stream closes at the end of this statement, so the bytes are on file before they
  // are hashed.
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(file_sha256_hex(path), sha256_hex("abc"));
  std::remove(path.c_str());
  EXPECT_EQ(file_sha256_hex(path), std::nullopt);
}

}  // namespace
}  // namespace panelsim
