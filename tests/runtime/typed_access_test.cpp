// _ByteOrder, the EX transfers and the typed accessors: order of requests, sizes, type codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace {

using test_support::Answer;
using test_support::FakeHost;
using test_support::Request;

// wire() compares this by address, so the table's calls must pass this very pointer and not
// another string with the same text.
constexpr const char* kId = "2a9e5c7d0f3b4164a7e2a9d0b5f3c86e";

// Serves "GetMem" from `stored` (copying as many bytes as asked) and records "SetMem" bytes.
struct StoredBytes {
  // Must hold at least as many bytes as a read asks for, since the handler copies that count
  // without a check. Four bytes cover the widest typed getter.
  std::vector<uint8_t> stored;
  // Holds the bytes of the latest write, because each one replaces the last.
  std::vector<uint8_t> written;

  // The handlers keep a pointer to this object, so it must stay alive and in place while requests
  // are made. In return, a test can change `stored` between two calls and the next read sees the
  // new bytes.
  void serve(FakeHost& fake) {
    fake.respond(MACRO_CMD_GET_MEM, [this](const Request&, void* params) {
      auto* rec = static_cast<MemParam*>(params);
      std::memcpy(rec->buffer, stored.data(), rec->count);
      return Answer{1, {}};
    });
    fake.respond(MACRO_CMD_SET_MEM, [this](const Request&, void* params) {
      auto* rec = static_cast<MemParam*>(params);
      const auto* bytes = static_cast<const uint8_t*>(rec->buffer);
      written.assign(bytes, bytes + rec->count);
      return Answer{1, {}};
    });
  }
};

// The part of a request that differs between accessors. The arguments that are the same in each
// row are checked in wire() instead.
struct Wire {
  std::string command;
  uint32_t count;
  int32_t type;  // ByteOrder only
};

// Reduces the captured requests to Wire entries and checks the name "3" and index 6 on the way, so
// it suits just the calls that pass those values. Any request other than a byte order one is read
// as a MemParam.
std::vector<Wire> wire(const FakeHost& fake) {
  std::vector<Wire> out;
  for (const Request& r : fake.requests()) {
    if (r.command == MACRO_CMD_BYTE_ORDER) {
      const auto rec = r.as<ByteOrderParam>();
      EXPECT_EQ(rec.macro_id, kId);
      EXPECT_STREQ(rec.name, "3");
      EXPECT_EQ(rec.index, 6);
      out.push_back({r.command, rec.count, rec.type});
    } else {
      const auto rec = r.as<MemParam>();
      EXPECT_EQ(rec.index, 6);
      // Reads and writes get type 0, which matches the 0 in the table's rows for them.
      out.push_back({r.command, rec.count, 0});
    }
  }
  return out;
}

struct AccessorCase {
  const char* label;
  std::function<void(HostCall)> call;
  std::vector<Wire> expected;
};
void PrintTo(const AccessorCase& c, std::ostream* out) { *out << c.label; }

class AccessorWireTest : public testing::TestWithParam<AccessorCase> {};

// Compares the whole sequence, since the order is the point: a getter reads and then converts,
// while a setter converts and then writes.
TEST_P(AccessorWireTest, SendsItsRequestsInOrder) {
  FakeHost fake;
  StoredBytes bytes{{1, 2, 3, 4}, {}};
  bytes.serve(fake);
  GetParam().call(fake.host());
  const std::vector<Wire> got = wire(fake);
  // Stops here when the counts differ, because the loop indexes the expected list by the position
  // in the captured one.
  ASSERT_EQ(got.size(), GetParam().expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].command, GetParam().expected[i].command) << i;
    EXPECT_EQ(got[i].count, GetParam().expected[i].count) << i;
    EXPECT_EQ(got[i].type, GetParam().expected[i].type) << i;
  }
}

// Short names that keep the table readable.
const char* const G = MACRO_CMD_GET_MEM;
const char* const S = MACRO_CMD_SET_MEM;
const char* const B = MACRO_CMD_BYTE_ORDER;

// The bit accessors move one byte, which has no order to convert, so their rows hold a single
// request. DWord and Float both move 4 bytes and differ in the type code alone.
INSTANTIATE_TEST_SUITE_P(
    Members, AccessorWireTest,
    testing::Values(
        AccessorCase{"GetBit", [](HostCall h) { _GetBit(kId, "3", 6, h); }, {{G, 1, 0}}},
        AccessorCase{"GetWord", [](HostCall h) { _GetWord(kId, "3", 6, h); },
                     {{G, 2, 0}, {B, 2, MACRO_TYPE_WORD}}},
        AccessorCase{"GetDWord", [](HostCall h) { _GetDWord(kId, "3", 6, h); },
                     {{G, 4, 0}, {B, 4, MACRO_TYPE_DWORD}}},
        AccessorCase{"GetFloat", [](HostCall h) { _GetFloat(kId, "3", 6, h); },
                     {{G, 4, 0}, {B, 4, MACRO_TYPE_FLOAT}}},
        AccessorCase{"SetBit", [](HostCall h) { _SetBit(kId, "3", 6, 1, h); }, {{S, 1, 0}}},
        AccessorCase{"SetWord", [](HostCall h) { _SetWord(kId, "3", 6, 1, h); },
                     {{B, 2, MACRO_TYPE_WORD}, {S, 2, 0}}},
        AccessorCase{"SetDWord", [](HostCall h) { _SetDWord(kId, "3", 6, 1, h); },
                     {{B, 4, MACRO_TYPE_DWORD}, {S, 4, 0}}},
        AccessorCase{"SetFloat", [](HostCall h) { _SetFloat(kId, "3", 6, 1.0f, h); },
                     {{B, 4, MACRO_TYPE_FLOAT}, {S, 4, 0}}}),
    [](const testing::TestParamInfo<AccessorCase>& tested) { return tested.param.label; });

// No byte order handler is installed, so the stored bytes reach the result as they are: 0x34, 0x12
// read as 0x1234 on a little-endian machine.
TEST(TypedAccess, GettersReturnTheStoredValueUnsigned) {
  FakeHost fake;
  StoredBytes bytes{{0x34, 0x12, 0, 0}, {}};
  bytes.serve(fake);
  EXPECT_EQ(_GetWord(kId, "1", 0, fake.host()), 0x1234);
  bytes.stored = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(_GetWord(kId, "1", 0, fake.host()), 65535) << "not -1";
  EXPECT_EQ(_GetDWord(kId, "1", 0, fake.host()), 0xFFFFFFFFu);
  const float f = 1.5f;
  std::memcpy(bytes.stored.data(), &f, 4);
  EXPECT_EQ(_GetFloat(kId, "1", 0, fake.host()), 1.5f);
  // A byte of 0x80 gives 1, so the getter tests the whole byte for nonzero and not just its lowest
  // bit.
  bytes.stored = {0x80, 0, 0, 0};
  EXPECT_EQ(_GetBit(kId, "1", 0, fake.host()), 1);
  bytes.stored = {0x00, 0xFF, 0, 0};
  EXPECT_EQ(_GetBit(kId, "1", 0, fake.host()), 0) << "only one byte is read";
}

// The stored bytes are in big-endian order and the handler reverses them in place. The right
// values appear only if the getter converts its local after the read and before it returns.
TEST(TypedAccess, GettersConvertWithTheRuntimesByteOrder) {
  FakeHost fake;
  StoredBytes bytes{{0x12, 0x34, 0x56, 0x78}, {}};
  bytes.serve(fake);
  fake.respond(MACRO_CMD_BYTE_ORDER, [](const Request&, void* params) {
    auto* rec = static_cast<ByteOrderParam*>(params);
    auto* b = static_cast<uint8_t*>(rec->buffer);
    // Swaps from both ends towards the middle: count 4 exchanges bytes 0 and 3, then 1 and 2, and
    // count 2 exchanges a single pair.
    for (uint32_t i = 0; i < rec->count / 2; ++i) std::swap(b[i], b[rec->count - 1 - i]);
    return Answer{1, {}};
  });
  EXPECT_EQ(_GetWord(kId, "1", 0, fake.host()), 0x1234);
  EXPECT_EQ(_GetDWord(kId, "1", 0, fake.host()), 0x12345678u);
}

// The value is cut to its low byte and not reduced to 0 or 1: 2 is written as 2, 256 becomes 0 and
// -1 becomes 0xFF. A caller that passes 256 to mean "on" therefore writes a zero.
TEST(TypedAccess, SetBitWritesTheLowByteUnchanged) {
  for (const auto& [value, stored] : std::vector<std::pair<int32_t, uint8_t>>{
           {0, 0}, {1, 1}, {2, 2}, {256, 0}, {257, 1}, {-1, 0xFF}}) {
    FakeHost fake;
    StoredBytes bytes;
    bytes.serve(fake);
    EXPECT_EQ(_SetBit(kId, "1", 0, value, fake.host()), 1);
    ASSERT_EQ(bytes.written.size(), 1u);
    EXPECT_EQ(bytes.written[0], stored) << value;
  }
}

// The handler changes the bytes and then reports failure. The setter ignores that report: 0x1234
// lies in memory as 34 12, is swapped to 12 34 and is written so, and the result is the write's 1.
// _SetMemEX differs, as it stops when the conversion fails.
TEST(TypedAccess, SettersWriteTheConvertedLocalEvenWhenTheConversionFails) {
  FakeHost fake;
  StoredBytes bytes;
  bytes.serve(fake);
  fake.respond(MACRO_CMD_BYTE_ORDER, [](const Request&, void* params) {
    auto* b = static_cast<uint8_t*>(static_cast<ByteOrderParam*>(params)->buffer);
    std::swap(b[0], b[1]);
    return Answer{0, 12};
  });
  EXPECT_EQ(_SetWord(kId, "1", 0, 0x1234, fake.host()), 1);
  EXPECT_EQ(bytes.written, (std::vector<uint8_t>{0x12, 0x34}));
}

// A failed write does not come back as the raw answer. Error 4 turns into -4, while error 3 gives
// 0.
TEST(TypedAccess, SettersPassOnTheWriteResult) {
  FakeHost fake;
  fake.queue(MACRO_CMD_SET_MEM, Answer{0, 4});
  EXPECT_EQ(_SetDWord(kId, "1", 0, 5, fake.host()), -4);
  fake.queue(MACRO_CMD_SET_MEM, Answer{0, 3});
  EXPECT_EQ(_SetFloat(kId, "1", 0, 5.0f, fake.host()), 0);
  fake.queue(MACRO_CMD_SET_MEM, Answer{0, 3});
  EXPECT_EQ(_SetBit(kId, "1", 0, 5, fake.host()), 0);
}

// The local stays zero when the read fails, and the conversion is still requested. A returned 0
// can thus be a stored zero or a failure, and the error word is what tells them apart.
TEST(TypedAccess, AGetterWhoseReadFailsStillConvertsAndReturnsZero) {
  FakeHost fake;
  fake.queue(MACRO_CMD_GET_MEM, Answer{0, 4});
  EXPECT_EQ(_GetWord(kId, "1", 0, fake.host()), 0);
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{G, B}));
  EXPECT_EQ(GetError(), 4);
}

// Uses values that a check or a correction would alter: a negative index and a count of 6, which
// is not a multiple of a float's 4 bytes. Both must arrive unchanged.
TEST(TypedAccess, ByteOrderPassesItsSixValuesAndReturnsTheAnswerUnchanged) {
  FakeHost fake;
  fake.default_answer = Answer{7, {}};
  uint8_t buffer[6] = {};
  EXPECT_EQ(_ByteOrder(buffer, kId, "4", -3, 6, MACRO_TYPE_FLOAT, fake.host()), 7);
  const auto rec = fake.requests().at(0).as<ByteOrderParam>();
  EXPECT_EQ(rec.buffer, buffer);
  EXPECT_EQ(rec.macro_id, kId);
  EXPECT_STREQ(rec.name, "4");
  EXPECT_EQ(rec.index, -3);
  EXPECT_EQ(rec.count, 6u);
  EXPECT_EQ(rec.type, MACRO_TYPE_FLOAT);
}

// The 100000 bytes take two reads, but the conversion runs once over the full count, after the
// last chunk has arrived.
TEST(TypedAccess, GetMemExReadsInChunksThenConvertsTheWholeCountOnce) {
  FakeHost fake;
  fake.respond(MACRO_CMD_LOAD_REG_INFO, [](const Request&, void* params) {
    // Gives the register's elements a size of 2 bytes, in line with the word type that is asked
    // for.
    static_cast<LoadRegInfoParam*>(params)->block->element_size = 2;
    return Answer{1, {}};
  });
  fake.queue(MACRO_CMD_BYTE_ORDER, Answer{1, {}});
  std::vector<uint8_t> buffer(100000);
  EXPECT_EQ(_GetMemEX(buffer.data(), kId, "1", 0, 100000, MACRO_TYPE_WORD, fake.host()), 1);
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{MACRO_CMD_LOAD_REG_INFO, G, G, B}));
  EXPECT_EQ(fake.requests().back().as<ByteOrderParam>().count, 100000u);
}

// A failed read decides the result on its own: error 4 gives -4 and error 8 gives 0, with no
// conversion request in either case.
TEST(TypedAccess, GetMemExPassesOnAFailedReadWithoutConverting) {
  FakeHost fake;
  fake.queue(MACRO_CMD_GET_MEM, Answer{0, 4});
  uint8_t buffer[4];
  EXPECT_EQ(_GetMemEX(buffer, kId, "1", 0, 4, MACRO_TYPE_DWORD, fake.host()), -4);
  fake.queue(MACRO_CMD_GET_MEM, Answer{0, 8});
  EXPECT_EQ(_GetMemEX(buffer, kId, "1", 0, 4, MACRO_TYPE_DWORD, fake.host()), 0);
  EXPECT_EQ(fake.count(B), 0u);
  // Here an answer of 9 is returned as it is, whereas _SetMemEX turns a conversion answer other
  // than 1 into 0.
  fake.queue(MACRO_CMD_BYTE_ORDER, Answer{9, {}});
  EXPECT_EQ(_GetMemEX(buffer, kId, "1", 0, 4, MACRO_TYPE_DWORD, fake.host()), 9)
      << "after a good read the conversion's answer is the result";
}

// The conversion works in place on the caller's buffer, and a failure does not restore it. A
// caller that tries again with the same buffer would send bytes that may already be converted.
TEST(TypedAccess, SetMemExWhoseConversionFailsWritesNothingAndKeepsTheConvertedBuffer) {
  FakeHost fake;
  fake.respond(MACRO_CMD_BYTE_ORDER, [](const Request&, void* params) {
    static_cast<uint8_t*>(static_cast<ByteOrderParam*>(params)->buffer)[0] = 0xEE;
    return Answer{2, {}};  // anything but 1 is a failure
  });
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(_SetMemEX(buffer, kId, "1", 0, 4, MACRO_TYPE_DWORD, fake.host()), 0);
  EXPECT_EQ(fake.count(S), 0u);
  EXPECT_EQ(buffer[0], 0xEE);
}

// The conversion has to come first, because the write sends whatever the buffer holds at that
// moment. Once it succeeds, the write alone sets the result, here error 4 as -4.
TEST(TypedAccess, SetMemExConvertsThenWritesAndPassesOnTheWriteResult) {
  FakeHost fake;
  fake.queue(MACRO_CMD_BYTE_ORDER, Answer{1, {}});
  fake.queue(MACRO_CMD_SET_MEM, Answer{0, 4});
  uint8_t buffer[4] = {};
  EXPECT_EQ(_SetMemEX(buffer, kId, "1", 0, 4, MACRO_TYPE_DWORD, fake.host()), -4);
  EXPECT_EQ(fake.commands(), (std::vector<std::string>{B, S}));
}

}  // namespace
