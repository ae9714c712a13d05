/*
 * Reads the given table of a case into a Given. Both register lists go through register_list,
 * fault texts are stored with their place and not parsed here, and a file's path is checked before
 * its contents are read. A key left out leaves its field at the default.
 */
#include "panelsim/scenario/scenario_file_parts.h"

namespace panelsim::scenario::file_parts {

Given read_given(const TomlReader& r, const toml::table& t) {
  Given given;
  r.only_keys(t, "[case.given]", {"registers", "retentive", "fail", "files", "virtual_time"});
  if (const toml::node* n = t.get("registers")) given.registers = register_list(r, *n, "given.registers");
  if (const toml::node* n = t.get("retentive")) given.retentive = register_list(r, *n, "given.retentive");
  if (const toml::node* n = t.get("fail")) {
    for (const toml::node& item : r.array(*n, "given.fail")) {
      given.faults.push_back(RegisterWrite{r.string(item, "given.fail items"), pos(item)});
    }
  }
  if (const toml::node* n = t.get("virtual_time")) given.virtual_time = r.boolean(*n, "given.virtual_time");
  if (const toml::node* n = t.get("files")) {
    for (const toml::node& item : r.array(*n, "given.files")) {
      const toml::table& f = r.table(item, "given.files items");
      r.only_keys(f, "a given file", {"path", "text", "hex"});
      GivenFile file;
      file.pos = pos(item);
      const toml::node* path = &r.required(f, item, "path", "a given file");
      file.path = r.string(*path, "path");
      bool escapes = file.path.is_absolute() || file.path.empty();
      // Normalizing first folds inner steps: "a/../b" becomes "b" and passes, while "a/../../b"
      // becomes "../b" and is refused.
      for (const auto& part : file.path.lexically_normal()) escapes = escapes || part == "..";  // not "..x"
      // Refuses a path that names a folder and no file: "a/b/.." normalizes to "a/", whose
      // filename is empty, and "a/.." to ".".
      escapes = escapes || file.path.lexically_normal().filename().empty() || file.path.lexically_normal() == ".";
      if (escapes) {
        r.fail(*path, "a given file's path must be relative and stay inside the case's folder");
      }
      const toml::node* text = f.get("text");
      const toml::node* hex = f.get("hex");
      // True for both keys and for neither. An empty 'text' still counts as given.
      if ((text == nullptr) == (hex == nullptr)) r.fail(item, "a given file needs either 'text' or 'hex'");
      file.bytes = text ? r.string(*text, "text") : hex_bytes(r, *hex, "hex");
      given.files.push_back(std::move(file));
    }
  }
  return given;
}

}  // namespace panelsim::scenario::file_parts
