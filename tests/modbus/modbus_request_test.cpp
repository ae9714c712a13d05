// The check of an answer against its request, on the bytes as libmodbus hands them over: what a
// device can get wrong besides the tcp header (held end to end by TamperedAnswers), on both
// transports, and answers cut short.
#include "panelsim/modbus/modbus_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panelsim/errors/error_codes.h"

namespace panelsim {
namespace {

// Checks hand-built answers against their requests, with no device or connection involved. A
// request builder makes the request, tcp() or rtu() puts the frame of its transport around the
// answer's function and data, and an AnswerCase joins both with the code and text that
// check_answer must return. The last test turns well-formed answers into values with
// answer_registers and answer_bits, which get a bare pointer and no length.
constexpr int kUnit = 3;
constexpr ModbusTransport kTcp = ModbusTransport::kTcp;
constexpr ModbusTransport kRtu = ModbusTransport::kRtu;

// A tcp answer: its header (transaction 0, protocol 0, the length, unit 3), then `pdu`.
std::vector<uint8_t> tcp(std::vector<uint8_t> pdu) {
  // The length field counts the unit byte as well as the pdu, hence the + 1: a pdu of 6 bytes
  // gives 7. Only its low byte is filled in, so a pdu here may have at most 254 bytes.
  std::vector<uint8_t> answer = {0, 0, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), kUnit};
  answer.insert(answer.end(), pdu.begin(), pdu.end());
  return answer;
}

// An rtu answer of `unit`: `pdu` and a checksum (libmodbus checked it; any two bytes here).
std::vector<uint8_t> rtu(std::vector<uint8_t> pdu, uint8_t unit = kUnit) {
  std::vector<uint8_t> answer = {unit};
  answer.insert(answer.end(), pdu.begin(), pdu.end());
  // These two bytes count in the answer's size, so the check has to leave them out of the data:
  // RtuRead is 9 bytes long, of which 4 are data.
  answer.insert(answer.end(), {0xAA, 0x55});
  return answer;
}

// The quantity passed with this array picks the function: 1 register is written with function 6, 2
// with function 16. 0x1234 is the 4660 in the text of WriteOfOneEchoesAnotherValue.
const uint16_t kTwo[] = {0x1234, 0x5678};
const uint8_t kBits[] = {1, 0, 1};

// The problem is compared as a whole, not searched for a part, so a good answer needs an empty one
// and a reworded message needs its row changed.
struct AnswerCase {
  const char* name;
  ModbusRequest request;
  ModbusTransport transport;
  std::vector<uint8_t> answer;
  int32_t code;
  std::string problem;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreCheckedAgainstTheirRequest) {
  const AnswerCase& c = GetParam();
  // The size is the only guard for short answers. In the Empty row it is 0 and data() may be null,
  // so the check must look at the size before it reads a byte.
  const AnswerCheck check = check_answer(c.request, kUnit, c.transport, c.answer.data(), c.answer.size());
  EXPECT_EQ(check.code, c.code);
  EXPECT_EQ(check.problem, c.problem);
}

// 10 bits need 2 bytes, since 8 fit in one, so ReadOfBits passes with 2 and FewerBytesThanAsked
// fails with 1. An exception sets the top bit of the function: 0x83 answers function 3, while 0x84
// belongs to function 4 and is refused as 132. A single coil that is on is echoed as 0xFF, 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    testing::Values(
        AnswerCase{"TcpRead", read_request(ModbusTable::kHolding, 10, 2), kTcp, tcp({3, 4, 0x12, 0x34, 0x56, 0x78}),
                   kOk, ""},
        AnswerCase{"RtuRead", read_request(ModbusTable::kInput, 10, 2), kRtu, rtu({4, 4, 0x12, 0x34, 0x56, 0x78}), kOk,
                   ""},
        AnswerCase{"ReadOfBits", read_request(ModbusTable::kCoils, 0, 10), kTcp, tcp({1, 2, 0xFF, 0x03}), kOk, ""},
        AnswerCase{"FewerBytesThanAsked", read_request(ModbusTable::kDiscrete, 0, 10), kRtu, rtu({2, 1, 0xFF}),
                   kModbusBadAnswer, "an answer with 1 byte of data for 10 bits (2 due)"},
        AnswerCase{"ByteCountOfAnotherQuantity", read_request(ModbusTable::kHolding, 10, 2), kRtu,
                   rtu({3, 2, 0x12, 0x34}), kModbusBadAnswer, "an answer with 2 bytes of data for 2 registers (4 due)"},
        AnswerCase{"ByteCountOfOtherBytes", read_request(ModbusTable::kHolding, 10, 2), kTcp,
                   tcp({3, 2, 0x12, 0x34, 0x56, 0x78}), kModbusBadAnswer,
                   "an answer whose byte count, 2, is not the 4 bytes after it"},
        // libmodbus stops reading an rtu frame of another unit after its first byte.
        AnswerCase{"RtuAnotherUnit", read_request(ModbusTable::kHolding, 10, 2), kRtu, {4}, kModbusWrongAnswerer,
                   "an answer from unit 4, not 3"},
        AnswerCase{"Exception", read_request(ModbusTable::kHolding, 10, 2), kTcp, tcp({0x83, 2}),
                   kModbusIllegalAddress, "Illegal data address"},
        AnswerCase{"ExceptionWithoutName", read_request(ModbusTable::kHolding, 10, 2), kRtu, rtu({0x83, 9}),
                   kModbusOtherException, "exception 9"},
        AnswerCase{"ExceptionAbove11", read_request(ModbusTable::kHolding, 10, 2), kTcp, tcp({0x83, 12}),
                   kModbusOtherException, "exception 12"},
        AnswerCase{"ExceptionOfAnotherFunction", read_request(ModbusTable::kHolding, 10, 2), kTcp, tcp({0x84, 2}),
                   kModbusBadAnswer, "an answer to function 132, not 3"},
        AnswerCase{"WriteOfOne", write_registers_request(7, kTwo, 1), kTcp, tcp({6, 0, 7, 0x12, 0x34}), kOk, ""},
        AnswerCase{"WriteOfOneEchoesAnotherValue", write_registers_request(7, kTwo, 1), kRtu,
                   rtu({6, 0, 7, 0x12, 0x35}), kModbusBadAnswer,
                   "a write's answer that does not echo its address 7 and value 4660"},
        AnswerCase{"WriteOfTwo", write_registers_request(7, kTwo, 2), kRtu, rtu({16, 0, 7, 0, 2}), kOk, ""},
        AnswerCase{"WriteEchoesAnotherAddress", write_registers_request(7, kTwo, 2), kTcp, tcp({16, 0, 8, 0, 2}),
                   kModbusBadAnswer, "a write's answer that does not echo its address 7 and quantity 2"},
        AnswerCase{"CoilsWritten", write_bits_request(0, kBits, 3), kTcp, tcp({15, 0, 0, 0, 3}), kOk, ""},
        AnswerCase{"CoilOn", write_bits_request(5, kBits, 1), kTcp, tcp({5, 0, 5, 0xFF, 0}), kOk, ""},
        // Cut short: no more than a header, or not even that.
        AnswerCase{"TcpHeaderOnly", read_request(ModbusTable::kHolding, 10, 2), kTcp, {0, 0, 0, 0, 0, 1, kUnit},
                   kModbusBadAnswer, "an answer of 7 bytes"},
        AnswerCase{"TcpShorterThanAHeader", read_request(ModbusTable::kHolding, 10, 2), kTcp, {0, 0, 0},
                   kModbusBadAnswer, "an answer of 3 bytes"},
        AnswerCase{"RtuUnitAndChecksum", read_request(ModbusTable::kHolding, 10, 2), kRtu, {kUnit, 3, 0xAA},
                   kModbusBadAnswer, "an answer of 3 bytes"},
        AnswerCase{"Empty", read_request(ModbusTable::kHolding, 10, 2), kRtu, {}, kModbusBadAnswer,
                   "an answer of 0 bytes"}),
    [](const testing::TestParamInfo<AnswerCase>& tested) { return std::string(tested.param.name); });

TEST(Answers, AReadsValuesAreTakenInTheProtocolsOrder) {
  const ModbusRequest registers = read_request(ModbusTable::kHolding, 10, 2);
  const std::vector<uint8_t> answer = rtu({3, 4, 0x12, 0x34, 0x56, 0x78});
  uint16_t values[2] = {};
  // Registers travel high byte first, so 0x12, 0x34 becomes 0x1234 whatever the byte order of the
  // host. The transport tells where the data starts: at index 3 for rtu, but at index 9 behind the
  // longer tcp header.
  answer_registers(registers, kRtu, answer.data(), values);
  EXPECT_EQ(values[0], 0x1234);
  EXPECT_EQ(values[1], 0x5678);

  const ModbusRequest bits = read_request(ModbusTable::kCoils, 0, 10);
  // The first byte yields bits 0 to 7 as 1, 0, 1, 0, 0, 0, 0, 1 and the second yields bits 8 and 9
  // as 0, 1. Its upper six bits are padding.
  const std::vector<uint8_t> packed = tcp({1, 2, 0b10000101, 0b10});  // the first bit lowest
  uint8_t read[10] = {};
  // Each bit takes a whole byte in the output, so the buffer needs as many entries as the request
  // has bits, not as the answer has bytes.
  answer_bits(bits, kTcp, packed.data(), read);
  EXPECT_EQ(std::vector<uint8_t>(read, read + 10), (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 1, 0, 1}));
}

}  // namespace
}  // namespace panelsim
