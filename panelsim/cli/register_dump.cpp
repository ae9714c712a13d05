/*
 * Shows the register values that a run left behind, as a JSON dump or as a range on the console.
 * The dump walks the bank's areas and merges in the list of changes as it goes. For the console,
 * parse_register_range turns the option's text into a checked RegisterRange, which
 * print_register_range then looks up again in the bank. Both outputs read values through
 * load_register_element, so they agree on byte order.
 */
#include "panelsim/cli/register_dump.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "panelsim/registers/register_values.h"

namespace panelsim {
namespace {

// The pointer refers to the bank's own area, so the bank must outlive its use; null means that no
// area has this name.
const RegisterArea* find_area(const RegisterBank& registers, const std::string& name) {
  for (const RegisterArea& area : registers.areas()) {
    if (area.name == name) return &area;
  }
  return nullptr;
}

uint32_t parse_index(const std::string& text, const std::string& usage) {
  // Digits alone pass, because stoull would also take a sign or leading spaces. Ten characters are
  // enough for 4294967295 and cannot overflow 64 bits; 4294967296 gets through here and is refused
  // by the comparison with UINT32_MAX.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument(usage);
  }
  const unsigned long long value = std::stoull(text);
  if (value > UINT32_MAX) throw std::invalid_argument(usage);
  return static_cast<uint32_t>(value);
}

}  // namespace

void write_register_dump(const std::filesystem::path& file, const RegisterBank& registers,
                         const std::vector<RegisterChange>& changes) {
  std::ofstream out(file, std::ios::trunc);
  if (!out) throw std::runtime_error("--dump: cannot write " + file.string());
  // One element a line, written as it goes: an area may hold millions of elements.
  out << "[";
  bool first = true;
  // The changes come in the order of the areas and their elements, as the dump goes.
  auto change = changes.begin();
  // `change` moves on only when its element comes up, so one entry out of order would hold back
  // the "before" of those after it.
  for (const RegisterArea& area : registers.areas()) {
    for (uint32_t i = 0; i < area.element_count; ++i) {
      nlohmann::json element = {{"area", area.name}, {"index", i}, {"value", load_register_element(area, i)}};
      if (change != changes.end() && change->area == area.name && change->index == i) {
        element["before"] = change->before_known ? nlohmann::json(change->before) : nlohmann::json(nullptr);
        ++change;
      }
      out << (first ? "\n" : ",\n") << element.dump();
      first = false;
    }
  }
  out << "\n]\n";
  // The stream buffers what it is given, so a full disk may not show until this flush.
  if (!out.flush()) throw std::runtime_error("--dump: cannot write " + file.string());
}

RegisterRange parse_register_range(const std::string& text, const RegisterBank& registers) {
  const std::string usage = "--show takes AREA:FIRST-LAST or AREA:INDEX, not \"" + text + "\"";
  // The last colon splits the text, so an area's name may itself hold one.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument(usage);
  RegisterRange range;
  range.area = text.substr(0, colon);
  const RegisterArea* area = find_area(registers, range.area);
  if (area == nullptr) throw std::invalid_argument("--show: the project has no area '" + range.area + "'");
  const std::string span = text.substr(colon + 1);
  const size_t dash = span.find('-');
  // "LW:256-259" gives 256 and 259, and "LW:256" gives 256 for both ends. "LW:-5" leaves an empty
  // first index, which parse_index refuses with the usage text.
  range.first = parse_index(span.substr(0, dash), usage);
  range.last = dash == std::string::npos ? range.first : parse_index(span.substr(dash + 1), usage);
  if (range.last < range.first) {
    throw std::invalid_argument("--show: the range " + span + " ends before it starts, in \"" + text + "\"");
  }
  if (range.last >= area->element_count) {
    throw std::invalid_argument("--show: area '" + area->name + "' has elements 0-" +
                                std::to_string(area->element_count - 1) + ", not " + span);
  }
  return range;
}

void print_register_range(std::ostream& out, const RegisterBank& registers, const RegisterRange& range) {
  const RegisterArea* area = find_area(registers, range.area);
  if (area == nullptr) return;
  // The counter has 64 bits because a 32-bit one would wrap after 4294967295 and never pass a
  // `last` of that value.
  for (uint64_t i = range.first; i <= range.last; ++i) {
    const uint32_t value = load_register_element(*area, static_cast<uint32_t>(i));
    out << "  " << area->name << "[" << i << "]: " << value << " (0x" << std::hex << value
        << std::dec << ")\n";
  }
}

}  // namespace panelsim
