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
}

TEST(ProjectHash, OfAFileOrNothingWhenItCannotBeRead) {
  const std::string path = ::testing::TempDir() + "project_hash_test.toml";
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(file_sha256_hex(path), sha256_hex("abc"));
  std::remove(path.c_str());
  EXPECT_EQ(file_sha256_hex(path), std::nullopt);
}

}  // namespace
}  // namespace panelsim
