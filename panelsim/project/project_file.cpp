/*
 * Turns the text of a project file into a checked Project, or throws at the first mistake.
 * parse_project drives it: the raw text passes a guard, toml::parse builds the table, and one
 * reader for each section then fills its part of the Project. The readers share a TomlReader,
 * whose fail ends the reading with an exception, so code after a failed check can count on the
 * checked condition. Their order matters, because areas look up Modbus devices, and macros and
 * initial values look up areas. Ranges and defaults come mostly from the key rows; the readers add
 * the checks that depend on other values in the file.
 */
#include "panelsim/project/project_file.h"

#include <climits>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include "panelsim/registers/byte_order.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/number_text.h"
#include "panelsim/project/macro_id.h"
#include "panelsim/project/project_limits.h"
#include "panelsim/project/toml_guard.h"
#include "panelsim/project/toml_reader.h"

namespace panelsim {
namespace {

// Names from the file are echoed in later messages and the summary: they must show plainly.
void plain_name(const TomlReader& r, const toml::node& node, const std::string& what,
                const std::string& name) {
  if (!shows_plainly(name)) {
    r.fail(node, what + " " + input_excerpt(name) + " holds a control character, a quote or a "
                 "backslash, or is longer than " + std::to_string(kExcerptCharacters) + " characters");
  }
}

// The result of parse_byte_order is not looked at: this relies on read_choice handing over one of
// the row's choices. A spelling added to the order rows of kAreaKeys must therefore be known to
// parse_byte_order too.
ByteOrderKind order(const TomlReader& r, const toml::table& table, const char* key, const std::string& where) {
  ByteOrderKind kind = ByteOrderKind::kLittle;
  parse_byte_order(read_choice(r, table, where, KeyRows(kAreaKeys)[key]), &kind);
  return kind;
}

// Without a [panel] section the defaults of PanelConfig stay, which come from the same kPanelKeys
// rows. The narrowing casts lose nothing, as the rows cap the sides at 4096 and the bit counts at
// 32.
void read_panel(const TomlReader& r, const toml::table& root, PanelConfig& panel) {
  const toml::table* t = r.table_at(root, "panel", "panel");
  if (t == nullptr) return;
  const KeyRows keys = kPanelKeys;
  r.only_keys(*t, "[panel]", keys.keys());
  panel.width = static_cast<int32_t>(read_integer(r, *t, "panel", keys["width"]));
  panel.height = static_cast<int32_t>(read_integer(r, *t, "panel", keys["height"]));
  panel.color_bits = static_cast<int32_t>(read_integer(r, *t, "panel", keys["color_bits"]));
  panel.pixel_bits = static_cast<int32_t>(read_integer(r, *t, "panel", keys["pixel_bits"]));
  panel.blue_high = read_choice(r, *t, "panel", keys["channel_order"]) == "bgr";
}

// `last` is passed apart from `earlier` because read_areas has not stored it yet. With ten areas
// the list shows eight names with their byte counts and ends in ", ... (10 areas)"; with exactly
// eight it has no such ending.
std::string too_many_register_bytes(const std::vector<RegisterArea>& earlier, const RegisterArea& last,
                                    int64_t total) {
  constexpr size_t kNamesShown = 8;
  std::string names;
  size_t shown = 0;
  std::vector<const RegisterArea*> all;
  for (const RegisterArea& area : earlier) all.push_back(&area);
  all.push_back(&last);
  for (const RegisterArea* area : all) {
    if (shown == kNamesShown) {
      names += ", ... (" + std::to_string(all.size()) + " areas)";
      break;
    }
    names += (shown++ == 0 ? "" : ", ") + area->name + " " +
             std::to_string(int64_t{area->element_count} * area->element_size);
  }
  return "area '" + last.name + "' brings the register areas to " + std::to_string(total) +
         " bytes, more than the " + std::to_string(kMaxRegisterBytes) +
         " bytes allowed for all areas together (" + names + ")";
}

// Appends the areas in file order. `areas` holds just the earlier ones while an area is being
// checked, so an area is never compared with itself.
void read_areas(const TomlReader& r, const toml::table& root, const std::vector<ModbusDevice>& devices,
                std::vector<RegisterArea>& areas) {
  const toml::node* node = root.get("area");
  if (node == nullptr) return;
  int64_t total = 0;
  // This also makes the as_array and as_table calls below valid, whose pointers are used without a
  // null check.
  if (!node->is_array_of_tables()) r.fail(*node, "area must be written as [[area]] tables");
  for (const toml::node& item : *node->as_array()) {
    const toml::table& t = *item.as_table();
    const KeyRows keys = kAreaKeys;
    r.only_keys(t, "[[area]]", keys.keys());
    RegisterArea area;
    area.name = read_string(r, t, "area", keys["name"]);
    const std::string where = "area '" + area.name + "'";
    if (area.name.empty()) r.fail(t, "an area name must not be empty");
    plain_name(r, *t.get("name"), "the area name", area.name);
    // Macros and [[init]] entries refer to an area by its name alone, so a second area of that
    // name would be ambiguous.
    for (const RegisterArea& other : areas) {
      if (other.name == area.name) r.fail(t, "area '" + area.name + "' is declared twice");
    }
    area.element_size = static_cast<uint32_t>(read_integer(r, t, where, keys["element_size"]));
    const KeyRow& elements = keys["elements"];
    // The row's upper limit counts bytes, so it is divided by the element size, which must be read
    // first: 268435456 bytes allow 67108864 elements of 4 bytes.
    area.element_count = static_cast<uint32_t>(
        read_integer(r, t, where, elements, elements.lowest, elements.highest / area.element_size));
    area.orders.word = order(r, t, "word_order", where);
    area.orders.dword = order(r, t, "dword_order", where);
    area.orders.real = order(r, t, "float_order", where);
    area.retentive = read_boolean(r, t, where, keys["retentive"]);
    if (const toml::node* binding = t.get("modbus")) {
      area.modbus = read_area_modbus_binding(r, *binding, where, area.element_size, area.element_count, devices);
      // `retentive` is false unless the file says otherwise, so when it is true the key exists and
      // t.get gives a node to point the message at.
      if (area.retentive) {
        r.fail(*t.get("retentive"), where + " lives on device '" + area.modbus->device +
                                        "', which keeps its values: it cannot be retentive");
      }
    }
    // Summed in 64 bits and checked after each area, so the message names the area that crosses
    // the limit. The check must come before the move below, since it still needs the area's name
    // and size.
    total += int64_t{area.element_count} * area.element_size;
    if (total > kMaxRegisterBytes) r.fail(t, too_many_register_bytes(areas, area, total));
    areas.push_back(std::move(area));
  }
  // Allocated once the whole is known to fit, so that a file that asks too much costs nothing.
  for (RegisterArea& area : areas) {
    // Elements that no [[init]] entry sets keep this zero. read_initial copies into these bytes,
    // so they must have their full size before it runs.
    area.bytes.assign(static_cast<size_t>(area.element_count) * area.element_size, 0);
  }
}

// The pointer leads into `areas` and holds only as long as that vector is not changed.
const RegisterArea* find_area(const std::vector<RegisterArea>& areas, const std::string& name) {
  for (const RegisterArea& area : areas) {
    if (area.name == name) return &area;
  }
  return nullptr;
}

// A toml::table iterates in key order, not file order, so macros come out sorted by name, and a
// variable "10" comes before a variable "2".
void read_macros(const TomlReader& r, const toml::table& root, const std::vector<RegisterArea>& areas,
                 std::vector<MacroConfig>& macros) {
  const toml::table* all = r.table_at(root, "macros", "macros");
  if (all == nullptr) return;
  // Only IDs need this check: TOML itself refuses a key that is defined twice, which covers macro
  // and variable names.
  std::set<std::string> ids;
  for (const auto& [key, value] : *all) {
    MacroConfig macro;
    macro.name = std::string(key.str());
    plain_name(r, value, "the macro name", macro.name);
    const std::string where = "macro '" + macro.name + "'";
    if (!value.is_table()) r.fail(value, where + " must be a table [macros." + macro.name + "]");
    const toml::table& t = *value.as_table();
    const KeyRows keys = kMacroKeys;
    r.only_keys(t, "[macros." + macro.name + "]", keys.keys());
    // This default depends on the macro's name, so it cannot stand in the key row: a macro `pump`
    // gets "pump.so".
    macro.plugin = t.contains("plugin") ? read_string(r, t, where, keys["plugin"]) : macro.name + ".so";
    macro.id = read_string(r, t, where, keys["id"]);
    const std::string problem = macro_id_problem(macro.id);
    if (!problem.empty()) r.fail(*t.get("id"), where + ": macro ID " + input_excerpt(macro.id) + " " + problem);
    if (!ids.insert(macro.id).second) {
      r.fail(*t.get("id"), where + ": macro ID " + macro.id + " is already used by another macro");
    }
    if (const toml::table* vars = r.table_at(t, "variables", where + ".variables")) {
      for (const auto& [var_key, var_value] : *vars) {
        VariableBinding binding;
        binding.name = std::string(var_key.str());
        const std::string var_where = where + " variable \"" + binding.name + "\"";
        // TOML allows an empty quoted key, so the parser does not catch this.
        if (binding.name.empty()) r.fail(var_value, where + ": a variable name must not be empty");
        plain_name(r, var_value, where + ": the variable name", binding.name);
        if (!var_value.is_table()) {
          r.fail(var_value, var_where + " must be { area = ..., first = ..., length = ... }");
        }
        const toml::table& v = *var_value.as_table();
        const KeyRows var_keys = kVariableKeys;
        r.only_keys(v, var_where, var_keys.keys());
        binding.area = read_string(r, v, var_where, var_keys["area"]);
        const RegisterArea* area = find_area(areas, binding.area);
        if (area == nullptr) r.fail(*v.get("area"), var_where + ": no area is named " + input_excerpt(binding.area));
        // An area has at least one element, so the subtraction cannot wrap. In an area of 100
        // elements `first` may be 0 to 99; with first = 90, `length` may then be 1 to 10, which
        // keeps the variable inside the area.
        binding.first = static_cast<uint32_t>(
            read_integer(r, v, var_where, var_keys["first"], 0, area->element_count - 1));
        binding.length = static_cast<uint32_t>(
            read_integer(r, v, var_where, var_keys["length"], 1, area->element_count - binding.first));
        macro.variables.push_back(std::move(binding));
      }
    }
    macros.push_back(std::move(macro));
  }
}

// Each entry has two effects: its numbers go into the area's bytes, and the numbers as written are
// kept in `initial`. Entries are applied in file order, so where two overlap the later one wins.
void read_initial(const TomlReader& r, const toml::table& root, std::vector<RegisterArea>& areas,
                  std::vector<InitialValues>& initial) {
  const toml::node* node = root.get("init");
  if (node == nullptr) return;
  if (!node->is_array_of_tables()) r.fail(*node, "init must be written as [[init]] tables");
  for (const toml::node& item : *node->as_array()) {
    const toml::table& t = *item.as_table();
    const KeyRows keys = kInitKeys;
    r.only_keys(t, "[[init]]", keys.keys());
    InitialValues init;
    init.area = read_string(r, t, "init", keys["area"]);
    RegisterArea* area = nullptr;
    // find_area returns a const area, but the bytes of this one are written below.
    for (RegisterArea& a : areas) {
      if (a.name == init.area) area = &a;
    }
    if (area == nullptr) r.fail(*t.get("area"), "init: no area is named " + input_excerpt(init.area));
    if (area->modbus) {
      r.fail(*t.get("area"), "init: area '" + area->name + "' lives on device '" + area->modbus->device +
                                 "': its values are the device's");
    }
    init.first = static_cast<uint32_t>(read_integer(r, t, "init", keys["first"], 0, area->element_count - 1));
    const bool as_dwords = t.get("dwords") != nullptr;
    // The two sides are equal when both keys are present or when both are missing, so one
    // comparison refuses both cases.
    if (as_dwords == (t.get("values") != nullptr)) {
      r.fail(t, "init needs exactly one of 'values' (one per element) and 'dwords' (32-bit values)");
    }
    const toml::node& list = *t.get(as_dwords ? "dwords" : "values");
    if (!list.is_array()) r.fail(list, "init values must be an array");
    uint32_t index = init.first;
    for (const toml::node& entry : *list.as_array()) {
      RegisterValue value;
      if (as_dwords && !entry.is_integer()) r.fail(entry, "init dwords must be 32-bit integers");
      if (entry.is_integer()) {
        value.integer = entry.as_integer()->get();
      } else if (entry.is_floating_point()) {
        value.is_float = true;
        value.real = entry.as_floating_point()->get();
      } else {
        r.fail(entry, "init values must be numbers");
      }
      std::string problem;
      // Only areas of 1-byte or 2-byte elements need a dword spread over several elements. With
      // 4-byte elements a dword is one element and takes the same path as `values`.
      if (as_dwords && area->element_size < 4) {
        // A 32-bit value over 4 / element_size elements, laid out in the area's dword order.
        const uint32_t span = 4 / area->element_size;
        // Signed and unsigned spellings are both accepted: -1 and 4294967295 give the same 32
        // bits.
        if (value.integer < INT32_MIN || value.integer > UINT32_MAX) {
          r.fail(entry, "init dwords must be 32-bit integers");
        }
        // Checked before anything is copied, and in 64 bits so that the sum cannot wrap. With ten
        // 2-byte elements a dword at index 8 fills elements 8 and 9, while one at index 9 would
        // need 11 elements and is refused.
        if (static_cast<uint64_t>(index) + span > area->element_count) {
          r.fail(entry, "init runs past the end of area '" + area->name + "'");
        }
        uint32_t bits = static_cast<uint32_t>(value.integer);
        uint8_t bytes[4];
        std::memcpy(bytes, &bits, 4);
        // The bytes are in the host's order until here, so they must be rearranged before they are
        // copied into the area.
        reorder_in_place(bytes, 4, 4, area->orders.dword);
        std::memcpy(area->bytes.data() + static_cast<size_t>(index) * area->element_size, bytes, 4);
        index += span;
      } else {
        // This branch has no bounds check of its own: it relies on store_register_value to report
        // an index or a value that does not fit the area.
        problem = store_register_value(*area, index, value);
        if (!problem.empty()) r.fail(entry, "init: " + problem);
        ++index;
      }
      init.values.push_back(value);
    }
    initial.push_back(std::move(init));
  }
}

// The paths are stored as written; they are not joined to the project folder or to `dir` here.
void read_output(const TomlReader& r, const toml::table& root, OutputConfig& output) {
  const toml::table* t = r.table_at(root, "output", "output");
  if (t == nullptr) return;
  const KeyRows keys = kOutputKeys;
  r.only_keys(*t, "[output]", keys.keys());
  output.dir = read_string(r, *t, "output", keys["dir"]);
  output.frames = read_string(r, *t, "output", keys["frames"]);
  output.trace = read_string(r, *t, "output", keys["trace"]);
}

// Each limit the section sets is named in the stop message as written: "[run] timeout = 0.5 in
// demo.toml".
void read_run(const TomlReader& r, const toml::table& root, const std::filesystem::path& file,
              RunLimitSettings& run) {
  const toml::table* t = r.table_at(root, "run", "run");
  if (t == nullptr) return;
  const KeyRows keys = kRunKeys;
  r.only_keys(*t, "[run]", keys.keys());
  const std::string in_file = " in " + file.filename().string();
  // A limit that is left out stays unset instead of taking the row's default, so a written 0,
  // which means no limit, can be told from no setting at all.
  if (t->contains("timeout")) {
    run.timeout_s = read_number(r, *t, "run", keys["timeout"]);
    run.timeout_setting = "[run] timeout = " + number_text(*run.timeout_s) + in_file;
  }
  if (t->contains("max_requests")) {
    run.max_requests = static_cast<uint64_t>(read_integer(r, *t, "run", keys["max_requests"]));
    run.max_requests_setting = "[run] max_requests = " + std::to_string(*run.max_requests) + in_file;
  }
}

// The parser recurses once a part of a dotted key: refuse what would exhaust the stack first.
void guard_before_parsing(const TomlReader& r, const std::string& text) {
  // A refusal without a position concerns the file as a whole; one with a position is reported at
  // its line and column, as a parse error would be.
  const auto refusal = refusal_before_parsing(text, "the project file", kMaxProjectFileBytes, kMaxKeyParts);
  if (!refusal) return;
  if (!refusal->at) r.fail_file(refusal->message);
  toml::source_region where;
  where.begin = {static_cast<toml::source_index>(refusal->at->line),
                 static_cast<toml::source_index>(refusal->at->column)};
  r.fail(where, refusal->message);
}

}  // namespace

Project parse_project(const std::string& text, const std::filesystem::path& file) {
  const TomlReader r(file.string(), &raise_project_error);
  Project project;
  project.file = file;
  // A bare "demo.toml" has no parent path; "." keeps the folder usable for joining paths.
  project.dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  guard_before_parsing(r, text);
  try {
    project.table = toml::parse(text, file.string());
  } catch (const toml::parse_error& error) {
    r.fail(error.source(), parse_error_text(error.description()));
  }
  const toml::table& root = project.table;
  // The name and the plug-in folder are set before [project] is looked at, because the section may
  // be missing. "plant/demo.toml" gives the name "demo".
  project.name = file.stem().string();
  project.plugin_dir = std::string(default_text_of(kProjectKeys, "plugin_dir"));
  if (const toml::table* t = r.table_at(root, "project", "project")) {
    const KeyRows keys = kProjectKeys;
    r.only_keys(*t, "[project]", keys.keys());
    if (t->contains("name")) project.name = read_string(r, *t, "project", keys["name"]);
    project.plugin_dir = read_string(r, *t, "project", keys["plugin_dir"]);
  }
  // Done after the section is read, so that the default and a written folder are resolved alike;
  // an absolute path stays as it is.
  if (project.plugin_dir.is_relative()) project.plugin_dir = project.dir / project.plugin_dir;
  read_panel(r, root, project.panel);
  // Keep this order: read_areas checks bindings against the devices, read_macros needs the element
  // counts of the areas, and read_initial needs their allocated bytes.
  project.modbus_devices = read_modbus_devices(r, root);
  read_areas(r, root, project.modbus_devices, project.areas);
  read_macros(r, root, project.areas, project.macros);
  read_initial(r, root, project.areas, project.initial);
  read_output(r, root, project.output);
  read_run(r, root, file, project.run);
  return project;
}

Project load_project(const std::filesystem::path& file) {
  const TextRead read = read_bounded_text(file, "project file", kMaxProjectFileBytes);
  // A file that cannot be read has no line to point at, so the problem text is thrown as it is,
  // without going through a TomlReader.
  if (!read.problem.empty()) throw ProjectError(read.problem);
  return parse_project(read.text, file);
}

}  // namespace panelsim
