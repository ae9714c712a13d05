// The one reader of hand-written TOML files: every mistake has one message form, after
// "file:line:column: ", whichever file (project, scenario, services' section) it is in.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "panelsim/project/toml_reader.h"

namespace {

using panelsim::TomlReader;

// Serves as the reader's error handler. It throws, so reading stops at the first mistake and the
// message reaches the catch in mistake().
[[noreturn]] void raise(const std::string& message) { throw std::runtime_error(message); }

// Runs one read on `text` and returns the message it raised, or "(accepted)" if it raised none.
// Parsing happens outside the try block, so the text must be valid TOML: a syntax error is not
// returned as a mistake.
template <typename Read>
std::string mistake(const char* text, Read read) {
  const toml::table root = toml::parse(text, std::string_view("f.toml"));
  const TomlReader r("f.toml", &raise);
  try {
    read(r, root);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(TomlReader, EachMistakeHasOneMessageForm) {
  // The column is that of the value, not of the key: in "a = 70000" the number starts at column 5.
  EXPECT_EQ(mistake("a = 70000\n", [](const TomlReader& r, const toml::table& t) {
              r.integer_at(t, "a", "s.a", 0, 0, 65535);
            }),
            "f.toml:1:5: s.a = 70000 is outside 0..65535");
  EXPECT_EQ(mistake("a = \"1\"\n", [](const TomlReader& r, const toml::table& t) {
              r.integer_at(t, "a", "s.a", 0, 0, 1);
            }),
            "f.toml:1:5: s.a must be an integer");
  EXPECT_EQ(mistake("a = 1\n", [](const TomlReader& r, const toml::table& t) { r.string_at(t, "a", "s.a", ""); }),
            "f.toml:1:5: s.a must be a string");
  EXPECT_EQ(mistake("a = 1\n", [](const TomlReader& r, const toml::table& t) { r.boolean_at(t, "a", "s.a", false); }),
            "f.toml:1:5: s.a must be true or false");
  EXPECT_EQ(mistake("a = 1\n", [](const TomlReader& r, const toml::table& t) { r.table_at(t, "a", "[a]"); }),
            "f.toml:1:5: [a] must be a table");
  // The position is that of the item inside the array, one column after the bracket.
  EXPECT_EQ(mistake("a = [1]\n", [](const TomlReader& r, const toml::table& t) { r.strings_at(t, "a", "s.a"); }),
            "f.toml:1:6: s.a items must be a string");
  EXPECT_EQ(mistake("a = \"bgi\"\n",
                    [](const TomlReader& r, const toml::table& t) {
                      r.name(*t.get("a"), "s.a", {"little", "big"});
                    }),
            "f.toml:1:5: s.a = \"bgi\" is not one of little, big (did you mean \"big\"?)");
  // A missing key has no position of its own, so the message points to the table that should hold
  // it.
  EXPECT_EQ(mistake("[s]\nb = 1\n",
                    [](const TomlReader& r, const toml::table& t) {
                      r.required(*t.get_as<toml::table>("s"), *t.get("s"), "a", "[s]", "the thing");
                    }),
            "f.toml:1:1: [s] needs 'a', the thing");
  // Column 9 is where the value 1 stands, after the six characters of "widht " and "= ".
  EXPECT_EQ(mistake("widht = 1\n", [](const TomlReader& r, const toml::table& t) {
              r.only_keys(t, "[panel]", {"width", "height"});
            }),
            "f.toml:1:9: unknown key \"widht\" in [panel] (did you mean \"width\"?)");
}

TEST(TomlReader, ChoicesAreReadByName) {
  const toml::table root = toml::parse("a = \"big\"\n", std::string_view("f.toml"));
  const TomlReader r("f.toml", &raise);
  EXPECT_EQ(r.choice<int>(*root.get("a"), "a", {{"little", 1}, {"big", 2}}), 2);
  // There is no key "b", so the fallback 7 comes back, although it lies outside 0..1: the range
  // applies to values that are read, not to the fallback.
  EXPECT_EQ(r.integer_at(root, "b", "b", 7, 0, 1), 7);
}

}  // namespace
