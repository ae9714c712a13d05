#ifndef PANELSIM_REPORTS_XML_TEXT_H
#define PANELSIM_REPORTS_XML_TEXT_H

// Text that an XML 1.0 document can carry, whatever bytes it was made from: macros hand over text
// in any encoding (a debug line in Latin-1), and case names and SQL text come from the user.

#include <string>
#include <string_view>

namespace panelsim::scenario {

// `text` with every byte that is not part of a well-formed UTF-8 character (utf8_char: no
// overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut short), and every byte of a
// character that XML 1.0 does not allow (C0 controls other than tab, line feed and carriage
// return; U+FFFE, U+FFFF), written as the escape \xNN. Everything else is kept as it is; the XML
// writer then escapes '<', '&' and quotes by the XML rules.
std::string xml_text(std::string_view text);

}  // namespace panelsim::scenario

#endif
