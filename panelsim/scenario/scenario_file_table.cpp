// A case's table: `[[case.table]]` rows of key = value, each filling the {placeholders} of the
// case's given, peer, run and expect, and each a case of its own (docs/scenarios.md, "Tables of
// cases"). The case's strings are filled in place in the parsed file, row by row, so that every
// value keeps the place where it was written and messages point there.
#include <charconv>
#include <set>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/scenario/scenario_file.h"
#include "panelsim/scenario/scenario_file_parts.h"

namespace panelsim::scenario::file_parts {
namespace {

// The most bytes of strings that the rows of one table may make, all rows together: a bound on
// what a table can ask of memory, far beyond any suite.
constexpr uint64_t kMaxTableBytes = uint64_t{64} << 20;

// toml++ drops a node's place in the file when it copies a node, and moves it when it moves one:
// a value made for a row takes over the place of the node it stands in for.
template <typename T>
class PlacedValue : public toml::value<T> {
 public:
  PlacedValue(T contents, toml::node&& replaced) : toml::value<T>(std::move(contents)) {
    toml::node::operator=(std::move(replaced));
  }
};

bool identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identifier_part(char c) { return identifier_start(c) || (c >= '0' && c <= '9'); }

// The text with each "{name}" replaced by `fill(name)` and each "{{" by "{"; any other brace is
// itself. `fill` may be null, to find the names only.
template <typename Fill>
std::string expand(const std::string& text, std::vector<std::string>* names, const Fill& fill) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && identifier_part(text[end])) ++end;
    if (end == i + 1 || !identifier_start(text[i + 1]) || end >= text.size() || text[end] != '}') {
      out += '{';
      continue;
    }
    const std::string name = text.substr(i + 1, end - i - 1);
    if (names != nullptr) names->push_back(name);
    out += fill(name);
    i = end;
  }
  return out;
}

// A row's value inside a longer string: integers in decimal, floats as the shortest text that
// reads back as the same float (and still as a float), true or false.
std::string value_in_text(const toml::node& value) {
  if (const auto* text = value.as_string()) return text->get();
  if (const auto* integer = value.as_integer()) return std::to_string(integer->get());
  if (const auto* boolean = value.as_boolean()) return boolean->get() ? "true" : "false";
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value.as_floating_point()->get());
  std::string out(text, written.ptr);
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

CaseTable::Slot::Slot(toml::node* parent_node, std::string table_key, size_t array_index)
    : parent(parent_node), key(std::move(table_key)), index(array_index) {}

toml::node& CaseTable::Slot::node() const {
  if (toml::table* t = parent->as_table()) return *t->get(key);
  return *parent->as_array()->get(index);
}

template <typename T>
void CaseTable::Slot::put(T value) const {
  PlacedValue<T> placed(std::move(value), std::move(node()));
  if (toml::table* t = parent->as_table()) {
    t->insert_or_assign(key, static_cast<toml::value<T>&&>(placed));
  } else {
    toml::array& a = *parent->as_array();
    a.replace(a.cbegin() + static_cast<std::ptrdiff_t>(index), static_cast<toml::value<T>&&>(placed));
  }
}

CaseTable::CaseTable(const TomlReader& r, toml::table& case_table) {
  for (const char* part : {"given", "peer", "run", "expect"}) {
    if (case_table.get(part) != nullptr) visit(Slot(&case_table, part, 0));
  }
  toml::node& table = *case_table.get("table");
  const toml::array& rows = r.array(table, "table");
  if (rows.empty()) r.fail(table, "a case's table needs at least one row");
  std::vector<std::string_view> used;
  for (const Slot& slot : slots_) used.insert(used.end(), slot.names.begin(), slot.names.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    const toml::node& node = *rows.get(i);
    const toml::table& row = r.table(node, "each row of a table");
    const std::string number = std::to_string(i + 1);
    std::vector<std::string_view> keys;
    for (const auto& [key, value] : row) {
      if (!value.is_string() && !value.is_integer() && !value.is_floating_point() && !value.is_boolean()) {
        r.fail(value, "row " + number + ": a row's values are strings, numbers or true/false");
      }
      keys.push_back(key.str());
    }
    for (const Slot& slot : slots_) {
      for (const std::string& name : slot.names) {
        if (row.get(name) != nullptr) continue;
        r.fail(node, "row " + number + " gives no value for {" + name + "}, which " + slot.pos.str() + " uses" +
                         did_you_mean(name, keys));
      }
    }
    for (const auto& [key, value] : row) {
      bool fills = false;
      for (const std::string_view name : used) fills = fills || name == key.str();
      if (!fills) {
        r.fail(value, "row " + number + ": " + input_excerpt(key.str()) + " fills no {placeholder} of the case" +
                          did_you_mean(key.str(), used));
      }
    }
    rows_.push_back(&node);
  }
  if (string_bytes_ * rows.size() > kMaxTableBytes) {
    r.fail(table, "the table's " + std::to_string(rows.size()) + " rows would make " +
                      std::to_string(string_bytes_ * rows.size()) + " bytes of cases, more than " +
                      std::to_string(kMaxTableBytes) + ", the most a table may make");
  }
}

void CaseTable::visit(Slot slot) {
  toml::node& node = slot.node();
  if (toml::table* t = node.as_table()) {
    for (auto&& [key, value] : *t) visit(Slot(&node, std::string(key.str()), 0));
  } else if (toml::array* a = node.as_array()) {
    for (size_t i = 0; i < a->size(); ++i) visit(Slot(&node, "", i));
  } else if (const auto* text = node.as_string()) {
    string_bytes_ += text->get().size();
    if (text->get().find('{') == std::string::npos) return;
    slot.original = text->get();
    slot.pos = pos(node);
    expand(slot.original, &slot.names, [](const std::string&) { return std::string(); });
    slots_.push_back(std::move(slot));
  }
}

TableRow CaseTable::fill(size_t index) {
  const toml::table& row = *rows_[index]->as_table();
  for (const Slot& slot : slots_) {
    // A string that is one placeholder and nothing else takes the row's value, of its type.
    const toml::node* whole = slot.names.size() == 1 && slot.original == "{" + slot.names[0] + "}"
                                  ? row.get(slot.names[0])
                                  : nullptr;
    if (whole != nullptr && whole->is_integer()) {
      slot.put(whole->as_integer()->get());
    } else if (whole != nullptr && whole->is_floating_point()) {
      slot.put(whole->as_floating_point()->get());
    } else if (whole != nullptr && whole->is_boolean()) {
      slot.put(whole->as_boolean()->get());
    } else {
      std::string text = expand(slot.original, nullptr,
                                [&row](const std::string& name) { return value_in_text(*row.get(name)); });
      if (toml::value<std::string>* current = slot.node().as_string()) {
        current->get() = std::move(text);
      } else {
        slot.put(std::move(text));
      }
    }
  }
  return TableRow{static_cast<int>(index) + 1, pos(*rows_[index])};
}

}  // namespace panelsim::scenario::file_parts
