// _GetMem and _SetMem on the wire: one request up to 64000 bytes, chunks above, 1 / 0 / -4.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "support/fake_host.h"

namespace {

using test_support::Answer;
using test_support::FakeHost;
using test_support::Request;

// Its address is what counts: gtest compares const char* values as pointers, so the checks below
// pass only if the library hands on this very pointer.
constexpr const char* kId = "4b7f0c2e9d3a46b8ae0f7a2c4d9b613e";
constexpr const char* kName = "5";

// A stand-in buffer address: the fake host never touches the bytes.
uint8_t* const kBuffer = reinterpret_cast<uint8_t*>(uintptr_t{0x10000});

// Answers "LoadRegInfo" with the given element size in word 0.
void serve_element_size(FakeHost& fake, int32_t size) {
  // `size` is captured by value because the handler runs after this function has returned.
  fake.respond(MACRO_CMD_LOAD_REG_INFO, [size](const Request&, void* params) {
    static_cast<LoadRegInfoParam*>(params)->block->element_size = size;
    return Answer{1, {}};
  });
}

// `index` counts elements while `count` and `buffer_offset` count bytes, so a full chunk of 2-byte
// elements moves the index by 32000 and the offset by 64000.
struct Chunk {
  int32_t index;
  uint32_t count;
  uint32_t buffer_offset;
};

std::vector<Chunk> data_chunks(const FakeHost& fake, const char* command) {
  std::vector<Chunk> chunks;
  for (const Request& r : fake.requests()) {
    if (r.command != command) continue;
    const auto rec = r.as<MemParam>();
    EXPECT_EQ(rec.macro_id, kId) << "the ID is passed by address, not copied";
    EXPECT_EQ(rec.name, kName);
    chunks.push_back({rec.index, rec.count,
                      static_cast<uint32_t>(static_cast<uint8_t*>(rec.buffer) - kBuffer)});
  }
  return chunks;
}

struct ChunkCase {
  const char* label;
  uint32_t count;
  int32_t element_size;
  int32_t index;
  // True in the cases above 64000 bytes: a second chunk needs an index of its own, and working
  // that out takes the element size.
  bool asks_element_size;
  std::vector<Chunk> expected;
  int result;
};
// gtest finds this overload through the type's namespace and prints the label on a failure in
// place of the raw bytes.
void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.label; }

class ChunkingTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkingTest, SendsTheExpectedRequests) {
  const ChunkCase& c = GetParam();
  for (const char* command : {MACRO_CMD_GET_MEM, MACRO_CMD_SET_MEM}) {
    // A new host for each direction, so that the request counts start from zero.
    FakeHost fake;
    serve_element_size(fake, c.element_size);
    const int result = command == MACRO_CMD_GET_MEM
                           ? _GetMem(kBuffer, kId, kName, c.index, c.count, fake.host())
                           : _SetMem(kBuffer, kId, kName, c.index, c.count, fake.host());
    EXPECT_EQ(result, c.result) << command;
    EXPECT_EQ(fake.count(MACRO_CMD_LOAD_REG_INFO), c.asks_element_size ? 1u : 0u) << command;
    if (c.asks_element_size) {
      // A size of zero or less must stop the transfer before any data moves, so the question comes
      // even before the first chunk, whose own index does not depend on the answer.
      EXPECT_EQ(fake.requests().front().command, MACRO_CMD_LOAD_REG_INFO) << "asked first";
    }
    const std::vector<Chunk> chunks = data_chunks(fake, command);
    // Ends the test on a difference, since the loop below indexes both lists with one counter.
    ASSERT_EQ(chunks.size(), c.expected.size()) << command;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].index, c.expected[i].index) << command << " chunk " << i;
      EXPECT_EQ(chunks[i].count, c.expected[i].count) << command << " chunk " << i;
      EXPECT_EQ(chunks[i].buffer_offset, c.expected[i].buffer_offset) << command << " chunk " << i;
    }
  }
}

// A chunk's index is the start index plus its byte offset divided by the element size, rounded
// down: with 3-byte elements 5 + 64000 / 3 = 21338 and 5 + 128000 / 3 = 42671. In the last case
// the third index would be INT32_MAX + 28000, so the result is 0 although two chunks have already
// gone out.
INSTANTIATE_TEST_SUITE_P(
    Transfers, ChunkingTest,
    testing::Values(
        ChunkCase{"zero_bytes_is_one_request", 0, 2, 7, false, {{7, 0, 0}}, 1},
        ChunkCase{"exactly_64000_is_one_request", 64000, 2, 3, false, {{3, 64000, 0}}, 1},
        ChunkCase{"64001_with_words", 64001, 2, 10, true, {{10, 64000, 0}, {32010, 1, 64000}}, 1},
        ChunkCase{"150000_in_three_chunks", 150000, 4, 0, true,
                  {{0, 64000, 0}, {16000, 64000, 64000}, {32000, 22000, 128000}}, 1},
        ChunkCase{"element_size_not_dividing_64000", 128001, 3, 5, true,
                  {{5, 64000, 0}, {21338, 64000, 64000}, {42671, 1, 128000}}, 1},
        ChunkCase{"negative_index_is_kept_signed", 64001, 1, -70000, true,
                  {{-70000, 64000, 0}, {-6000, 1, 64000}}, 1},
        ChunkCase{"zero_element_size_sends_no_data", 64001, 0, 0, true, {}, 0},
        ChunkCase{"negative_element_size_sends_no_data", 200000, -2, 0, true, {}, 0},
        // 2^31 and more: the element index is computed in 64 bits and never wraps; the chunk
        // that would leave the int32 range is not sent.
        ChunkCase{"index_beyond_int32_stops_the_transfer", 1u << 31, 1, INT32_MAX - 100000, true,
                  {{INT32_MAX - 100000, 64000, 0}, {INT32_MAX - 36000, 64000, 64000}}, 0}),
    [](const testing::TestParamInfo<ChunkCase>& tested) { return tested.param.label; });

TEST(BulkTransfer, CountsOf2To31AndMoreAreChunkedWithoutOverflow) {
  FakeHost fake;
  serve_element_size(fake, 2);
  const uint32_t count = 0x80000000u;
  ASSERT_EQ(_GetMem(kBuffer, kId, kName, 0, count, fake.host()), 1);
  const std::vector<Chunk> chunks = data_chunks(fake, MACRO_CMD_GET_MEM);
  // 2^31 bytes round up to 33555 chunks, the last of them holding 27648 bytes. The sum with 63999
  // still fits in 32 bits.
  ASSERT_EQ(chunks.size(), (count + 63999u) / 64000u);
  uint64_t total = 0;
  for (size_t k = 0; k < chunks.size(); ++k) {
    ASSERT_EQ(chunks[k].buffer_offset, 64000u * k);
    ASSERT_EQ(chunks[k].index, static_cast<int32_t>(32000u * k));
    total += chunks[k].count;
  }
  EXPECT_EQ(total, count);
  EXPECT_EQ(chunks.back().count, count - 64000u * (chunks.size() - 1));
}

struct FailureCase {
  const char* label;
  int32_t code;
  int expected;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class ChunkFailureTest : public testing::TestWithParam<FailureCase> {};

// 150000 bytes make chunks of 64000, 64000 and 22000. The queued answers are used in order, so the
// second request fails, and a count of two shows that the transfer stopped there. Of the codes
// tried, 4 comes back as -4 and the others as 0.
TEST_P(ChunkFailureTest, SecondOfThreeChunksFailsAndTheThirdIsNotSent) {
  FakeHost fake;
  serve_element_size(fake, 2);
  fake.queue(MACRO_CMD_SET_MEM, Answer{1, {}});
  fake.queue(MACRO_CMD_SET_MEM, Answer{0, GetParam().code});
  EXPECT_EQ(_SetMem(kBuffer, kId, kName, 0, 150000, fake.host()), GetParam().expected);
  EXPECT_EQ(fake.count(MACRO_CMD_SET_MEM), 2u);
  EXPECT_EQ(GetError(), GetParam().code) << "the error word keeps the runtime's code";
}

INSTANTIATE_TEST_SUITE_P(Codes, ChunkFailureTest,
                         testing::Values(FailureCase{"code_4_gives_minus_4", 4, -4},
                                         FailureCase{"code_7_gives_0", 7, 0},
                                         FailureCase{"code_0_gives_0", 0, 0}),
                         [](const testing::TestParamInfo<FailureCase>& tested) {
                           return tested.param.label;
                         });

TEST(BulkTransfer, AnyNonZeroAnswerIsSuccessAndTheResultIsOne) {
  // The negative answers show that success means non-zero, not greater than zero, and 64000 shows
  // that the answer itself is not passed on.
  for (const int answer : {1, 2, 64000, -1, INT_MIN}) {
    FakeHost fake;
    fake.default_answer = Answer{answer, {}};
    EXPECT_EQ(_GetMem(kBuffer, kId, kName, 0, 10, fake.host()), 1) << answer;
    EXPECT_EQ(_SetMem(kBuffer, kId, kName, 0, 10, fake.host()), 1) << answer;
  }
}

// The steps depend on their order, because the error word outlives each call. An empty second
// field in Answer leaves the word as it was, so the second failure still reads 4, until a failure
// with 9 replaces it.
TEST(BulkTransfer, AFailureIsJudgedByTheErrorWordAsTheRuntimeLeftIt) {
  FakeHost fake;
  fake.queue(MACRO_CMD_GET_MEM, Answer{0, 4});
  EXPECT_EQ(_GetMem(kBuffer, kId, kName, 0, 2, fake.host()), -4);
  // The runtime answers 0 and writes nothing: the 4 of the earlier failure is still there.
  fake.queue(MACRO_CMD_GET_MEM, Answer{0, {}});
  EXPECT_EQ(_GetMem(kBuffer, kId, kName, 0, 2, fake.host()), -4);
  fake.queue(MACRO_CMD_GET_MEM, Answer{0, 9});
  EXPECT_EQ(_GetMem(kBuffer, kId, kName, 0, 2, fake.host()), 0);
  EXPECT_EQ(GetError(), 9);
  fake.queue(MACRO_CMD_GET_MEM, Answer{1, {}});
  EXPECT_EQ(_GetMem(kBuffer, kId, kName, 0, 2, fake.host()), 1);
  EXPECT_EQ(GetError(), 9) << "nothing in the library resets the error word";
}

TEST(BulkTransfer, TheRegisterInfoRequestIsZeroedApartFromItsAddresses) {
  FakeHost fake;
  serve_element_size(fake, 2);
  // 64001 is the smallest count that makes the library ask for the element size. The transfer's
  // result does not matter here.
  _GetMem(kBuffer, kId, kName, 0, 64001, fake.host());
  const auto rec = fake.requests().front().as<LoadRegInfoParam>();
  EXPECT_EQ(rec.macro_id, kId);
  EXPECT_EQ(rec.name, kName);
  for (const uint32_t word : rec.reserved) EXPECT_EQ(word, 0u);
}

}  // namespace
