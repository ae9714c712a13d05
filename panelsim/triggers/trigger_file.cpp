/*
 * Turns the trigger tables of the project's macros into Trigger values that name their area by its
 * index in the register bank. read_triggers walks the macros and passes each array item to
 * read_trigger, which settles the kind first, because the kind decides which other keys are read.
 * Kinds that watch registers then go through read_place. Mistakes leave through TomlReader's fail,
 * and the code after such a call relies on it not returning.
 */
#include "panelsim/triggers/trigger_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/nearest_name.h"
#include "panelsim/text/number_text.h"
#include "panelsim/project/project_error.h"
#include "panelsim/project/toml_reader.h"

namespace panelsim::triggers {
namespace {

// One day, 86,400,000 ms: the upper bound given for period_ms, whose lower bound is 1.
constexpr int64_t kLongestPeriodMs = 24LL * 3600 * 1000;

// The path pointer is null when the parser was given no file name; the place then starts with the
// colon, as in ":12:5".
std::string place_of(const toml::node& node) {
  const toml::source_region& where = node.source();
  return (where.path ? std::string(*where.path) : std::string()) + ":" + std::to_string(where.begin.line) + ":" +
         std::to_string(where.begin.column);
}

uint32_t element_index(const TomlReader& r, const toml::node& node, std::string_view text,
                       const std::string& usage) {
  // Parsed into 64 bits so that the range is checked before the cast: 4294967296 would otherwise
  // narrow to element 0.
  int64_t index = 0;
  if (!parse_whole_number(text, &index) || index < 0 || index > UINT32_MAX) r.fail(node, usage);
  return static_cast<uint32_t>(index);
}

// "AREA:INDEX", or with `ranges` also "AREA:FIRST-LAST"; sets area, first and count.
void read_place(const TomlReader& r, const toml::node& node, const std::string& where, bool ranges,
                const RegisterBank& registers, Trigger& trigger) {
  const std::string text = r.string(node, where + ".at");
  const std::string usage = where + ".at = " + input_excerpt(text) + " must be " +
                            (ranges ? "\"AREA:INDEX\" or \"AREA:FIRST-LAST\"" : "\"AREA:INDEX\"");
  // The last colon splits the text, so an area name may hold colons itself: "A:B:5" is element 5
  // of "A:B".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) r.fail(node, usage);
  const std::string name = text.substr(0, colon);
  std::vector<std::string_view> names;
  const RegisterArea* area = nullptr;
  // Runs on after a match, so that were two areas to share a name, the last would be taken.
  for (size_t i = 0; i < registers.areas().size(); ++i) {
    names.push_back(registers.areas()[i].name);
    if (registers.areas()[i].name == name) {
      area = &registers.areas()[i];
      trigger.area = i;
    }
  }
  if (area == nullptr) {
    r.fail(node, where + ": no area is named " + input_excerpt(name) + did_you_mean(name, names, "'", "'"));
  }
  const std::string span = text.substr(colon + 1);
  // Where ranges are not allowed the dash is not looked for, and "704-705" goes to element_index
  // as one text.
  const size_t dash = ranges ? span.find('-') : std::string::npos;
  trigger.first = element_index(r, node, std::string_view(span).substr(0, dash), usage);
  // A single element is a range that ends where it starts.
  const uint32_t last = dash == std::string::npos ? trigger.first
                                                  : element_index(r, node, std::string_view(span).substr(dash + 1), usage);
  // Comes before the count is taken, since last - first is unsigned and would wrap.
  if (last < trigger.first) r.fail(node, where + ": the range " + span + " ends before it starts");
  // Checking the last element is enough: first is at most last by now.
  if (last >= area->element_count) {
    r.fail(node, where + ": area '" + area->name + "' has elements 0-" + std::to_string(area->element_count - 1) +
                     ", not " + span);
  }
  // Both ends are included: 704-705 gives 2.
  trigger.count = last - trigger.first + 1;
}

// The words are those read_trigger accepts for "on", so a summary reads like the file.
const char* kind_word(TriggerKind kind) {
  switch (kind) {
    case TriggerKind::kStart: return "start";
    case TriggerKind::kEvery: return "every";
    case TriggerKind::kRising: return "rising";
    case TriggerKind::kFalling: return "falling";
    case TriggerKind::kEdge: return "edge";
    case TriggerKind::kChange: return "change";
  }
  return "";
}

std::string shown(const Trigger& t, const RegisterBank& registers) {
  std::string text = kind_word(t.kind);
  if (t.kind == TriggerKind::kEvery) return text + " " + std::to_string(t.period_ms) + " ms";
  // The area is looked up only past this point; a start trigger has none, just the default index
  // 0.
  if (!watches_registers(t.kind)) return text;
  text += " " + registers.areas()[t.area].name + ":" + std::to_string(t.first);
  // The last element is worked out from the count: first 704 and count 2 show as "change
  // LW:704-705".
  if (t.count > 1) text += "-" + std::to_string(t.first + t.count - 1);
  if (t.bit >= 0) text += "." + std::to_string(t.bit);
  return text;
}

Trigger read_trigger(const TomlReader& r, const toml::node& node, const std::string& macro,
                     const RegisterBank& registers) {
  const std::string where = "macro '" + macro + "' trigger";
  const toml::table& t = r.table(node, where);
  Trigger trigger;
  trigger.macro = macro;
  trigger.place = place_of(node);
  trigger.kind = r.choice<TriggerKind>(
      r.required(t, node, "on", where, "what starts the macro: start, every, rising, falling, edge or change"),
      where + ".on",
      {{"start", TriggerKind::kStart}, {"every", TriggerKind::kEvery}, {"rising", TriggerKind::kRising},
       {"falling", TriggerKind::kFalling}, {"edge", TriggerKind::kEdge}, {"change", TriggerKind::kChange}});
  const std::string table_name = "a trigger on " + std::string(kind_word(trigger.kind));
  // Each case lists the keys its kind may have before reading them, so a key of another kind, such
  // as a period on an edge, is not passed over silently.
  switch (trigger.kind) {
    case TriggerKind::kStart:
      r.only_keys(t, table_name, {"on"});
      break;
    case TriggerKind::kEvery:
      r.only_keys(t, table_name, {"on", "period_ms"});
      trigger.period_ms = r.integer(r.required(t, node, "period_ms", where, "the period in milliseconds"),
                                    where + ".period_ms", 1, kLongestPeriodMs);
      break;
    case TriggerKind::kChange:
      r.only_keys(t, table_name, {"on", "at"});
      read_place(r, r.required(t, node, "at", where, "the element or range watched"), where, true, registers,
                 trigger);
      break;
    case TriggerKind::kRising:
    case TriggerKind::kFalling:
    case TriggerKind::kEdge: {
      r.only_keys(t, table_name, {"on", "at", "bit"});
      // An edge belongs to one element, so no range is allowed and count comes out as 1.
      read_place(r, r.required(t, node, "at", where, "the element of the bit"), where, false, registers, trigger);
      // In bytes, and known only once read_place has set the area. It bounds the bit: 0-15 for a
      // 2-byte element, 0-31 for a 4-byte one.
      const uint32_t size = registers.areas()[trigger.area].element_size;
      if (const toml::node* bit = t.get("bit")) {
        trigger.bit = static_cast<int>(r.integer(*bit, where + ".bit", 0, 8 * size - 1));
      } else if (size > 2) {
        r.fail(node, where + " on a 4-byte element needs 'bit' (a whole element is a bit only at 1 or 2 bytes)");
      }
      break;
    }
  }
  // Made last, since it shows the area, range and bit read above.
  trigger.text = shown(trigger, registers);
  return trigger;
}

}  // namespace

std::vector<Trigger> read_triggers(const Project& project, const RegisterBank& registers,
                                   const MacroDirectory& macros) {
  const TomlReader r(project.file.string(), &raise_project_error);
  std::vector<Trigger> triggers;
  std::vector<std::tuple<toml::source_index, toml::source_index, size_t>> placed;
  const toml::table* all = project.table["macros"].as_table();
  // A project without a [macros] table has no triggers, which is no error.
  if (all == nullptr) return triggers;
  for (const auto& [key, value] : *all) {
    const toml::node* list = value.is_table() ? value.as_table()->get("triggers") : nullptr;
    if (list == nullptr) continue;
    const std::string macro(key.str());
    const std::string where = "macro '" + macro + "'";
    // Null when no loaded macro has this name; the triggers are then read all the same.
    const RuntimeMacro* loaded = macros.find_by_name(macro);
    // Tested before the items are read, so a sub-macro is refused even for an empty list.
    if (loaded != nullptr && loaded->plugin->sub_entry != nullptr) {
      r.fail(*list, where + " is a sub-macro: it is called with \"CallMacro\", never started by a trigger");
    }
    for (const toml::node& item : r.array(*list, where + ".triggers")) {
      triggers.push_back(read_trigger(r, item, macro, registers));
      // Keeps the index beside the position, so that the small tuples are sorted and the triggers
      // stay put until the end.
      placed.push_back({item.source().begin.line, item.source().begin.column, triggers.size() - 1});
    }
  }
  // The parsed tables hold their keys sorted by name: the file's order is that of the places.
  std::stable_sort(placed.begin(), placed.end());
  std::vector<Trigger> in_file_order;
  // Tuples compare by line, then column, so triggers sharing a line keep their left-to-right
  // order. Each index occurs once, so no trigger is moved from twice.
  for (const auto& [line, column, at] : placed) in_file_order.push_back(std::move(triggers[at]));
  return in_file_order;
}

}  // namespace panelsim::triggers
