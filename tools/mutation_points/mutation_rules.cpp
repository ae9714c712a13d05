/*
 * Holds the text side of the mutations: a table from operators to their replacements, and the
 * rewriting of integer literals. A literal is split into prefix, digits and suffix, the digits
 * become a 64-bit value, and the neighbouring values are spelled again with the same prefix, base
 * and suffix. Everything here works on spellings alone; whether a mutant fits its place in the
 * source is for the caller to decide.
 */
#include "mutation_rules.h"

#include <cctype>

namespace mutation_points {

namespace {

struct OperatorRule {
  const char* op;
  std::vector<Replacement> replacements;
};

// One row per mutated operator; a row's order is the order of its mutants in the output.
const std::vector<OperatorRule>& operator_rules() {
  using K = MutationKind;
  static const std::vector<OperatorRule> rules = {
      {"+", {{"-", K::Arithmetic}}},
      {"-", {{"+", K::Arithmetic}}},
      {"*", {{"/", K::Arithmetic}}},
      {"/", {{"*", K::Arithmetic}}},
      {"%", {{"/", K::Arithmetic}}},
      {"+=", {{"-=", K::Arithmetic}}},
      {"-=", {{"+=", K::Arithmetic}}},
      {"*=", {{"/=", K::Arithmetic}}},
      {"/=", {{"*=", K::Arithmetic}}},
      {"%=", {{"/=", K::Arithmetic}}},
      {"<", {{"<=", K::Boundary}, {">=", K::Relational}, {">", K::Relational}}},
      {"<=", {{"<", K::Boundary}, {">", K::Relational}, {">=", K::Relational}}},
      {">", {{">=", K::Boundary}, {"<=", K::Relational}, {"<", K::Relational}}},
      {">=", {{">", K::Boundary}, {"<", K::Relational}, {"<=", K::Relational}}},
      {"==", {{"!=", K::Relational}}},
      {"!=", {{"==", K::Relational}}},
      {"&&", {{"||", K::Logical}}},
      {"||", {{"&&", K::Logical}}},
  };
  return rules;
}

// A literal's spelling taken apart: prefix ("0x", "0b", "0" for octal, "" for decimal), digits
// (separators dropped) and suffix (u, l, ll, z in any case and order).
struct LiteralParts {
  std::string prefix;
  std::string digits;
  std::string suffix;
  int base = 10;
  bool upper_hex = false;
};

// For 0x1'FFu this gives prefix 0x, digits 1FF, suffix u and upper_hex set. A lone 0 is too short
// for the octal branch and stays decimal. Floating literals fail on the suffix: 1.5 stops at the
// point and leaves ".5", which holds characters no integer suffix has.
bool split_literal(std::string_view spelling, LiteralParts& parts) {
  size_t pos = 0;
  if (spelling.size() > 2 && spelling[0] == '0' && (spelling[1] == 'x' || spelling[1] == 'X')) {
    parts.prefix = std::string(spelling.substr(0, 2));
    parts.base = 16;
    pos = 2;
  } else if (spelling.size() > 2 && spelling[0] == '0' && (spelling[1] == 'b' || spelling[1] == 'B')) {
    parts.prefix = std::string(spelling.substr(0, 2));
    parts.base = 2;
    pos = 2;
  } else if (spelling.size() > 1 && spelling[0] == '0' && std::isdigit(static_cast<unsigned char>(spelling[1]))) {
    parts.prefix = "0";
    parts.base = 8;
    pos = 1;
  }
  for (; pos < spelling.size(); ++pos) {
    const char c = spelling[pos];
    if (c == '\'') continue;
    const bool digit = parts.base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                        : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!digit) break;
    if (parts.base == 16 && std::isupper(static_cast<unsigned char>(c))) parts.upper_hex = true;
    parts.digits += c;
  }
  parts.suffix = std::string(spelling.substr(pos));
  for (const char c : parts.suffix) {
    if (std::string_view("uUlLzZ").find(c) == std::string_view::npos) return false;
  }
  return !parts.digits.empty() || parts.base == 8;
}

bool parts_value(const LiteralParts& parts, unsigned long long& value) {
  value = 0;
  for (const char c : parts.digits) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    // The split lets any decimal digit through for bases 2 and 8, so 0b12 and 08 are refused here.
    if (digit >= parts.base) return false;
    // The builtins return true on overflow, which rejects a literal beyond 64 bits instead of
    // wrapping it.
    if (__builtin_mul_overflow(value, static_cast<unsigned long long>(parts.base), &value) ||
        __builtin_add_overflow(value, static_cast<unsigned long long>(digit), &value)) {
      return false;
    }
  }
  return true;
}

std::string digits_in_base(unsigned long long value, int base, bool upper_hex) {
  const char* symbols = upper_hex ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  // The body runs before the test so that 0 yields "0" and not an empty string.
  do {
    digits.insert(digits.begin(), symbols[value % static_cast<unsigned long long>(base)]);
    value /= static_cast<unsigned long long>(base);
  } while (value != 0);
  return digits;
}

std::string spell(const LiteralParts& parts, unsigned long long value) {
  // For 010, whose value is 8, the mutants 9 and 7 are spelled 011 and 07.
  if (parts.base == 8) {
    // An octal literal keeps its leading 0; the literal 0 itself is spelled "0".
    return (value == 0 ? std::string("0") : "0" + digits_in_base(value, 8, false)) + parts.suffix;
  }
  return parts.prefix + digits_in_base(value, parts.base, parts.upper_hex) + parts.suffix;
}

}  // namespace

std::vector<Replacement> operator_replacements(std::string_view op) {
  for (const OperatorRule& rule : operator_rules()) {
    if (op == rule.op) return rule.replacements;
  }
  return {};
}

bool is_arithmetic(std::string_view op) {
  for (const char* candidate : {"+", "-", "*", "/", "%", "+=", "-=", "*=", "/=", "%="}) {
    if (op == candidate) return true;
  }
  return false;
}

bool is_additive(std::string_view op) { return op == "+" || op == "-" || op == "+=" || op == "-="; }

bool is_division(std::string_view op) { return op == "/" || op == "%" || op == "/=" || op == "%="; }

// The value may be read only after a true result: on failure it is either untouched or partly
// computed.
bool literal_value(std::string_view spelling, unsigned long long& value) {
  LiteralParts parts;
  return split_literal(spelling, parts) && parts_value(parts, value);
}

std::vector<std::string> literal_replacements(std::string_view spelling) {
  LiteralParts parts;
  unsigned long long value = 0;
  if (!split_literal(spelling, parts) || !parts_value(parts, value)) return {};
  // Zero gets a single mutant, because value - 1 would wrap round to the largest 64-bit number.
  if (value == 0) return {spell(parts, 1)};
  if (value == 1) return {spell(parts, 0)};
  std::vector<std::string> out;
  // Past the largest value of a literal's type the mutant's literal would change type (and a
  // conversion back would be an overflow warning): no N + 1 there.
  const bool type_limit = value == 0x7FFFFFFFULL || value == 0xFFFFFFFFULL ||
                          value == 0x7FFFFFFFFFFFFFFFULL || value == ~0ULL;
  // For 0x0F this adds 0x10 and then 0xE: the base and the letter case are kept, leading zeros and
  // digit separators are not.
  if (!type_limit) out.push_back(spell(parts, value + 1));
  out.push_back(spell(parts, value - 1));
  return out;
}

}  // namespace mutation_points
