// Texts made safe for the formats the tool writes: a CSV field, XML character data and
// attribute values. Every writer of those formats goes through these, so that a name or a
// type read from one file is written back the same way everywhere.
#ifndef SPECLIGHT_HOST_ESCAPE_H
#define SPECLIGHT_HOST_ESCAPE_H

#include <string>

namespace speclight::host {

// The text as one CSV field that reads back as itself: as it is when it holds no comma,
// double quote or line break and has no blanks around it; otherwise wrapped in double
// quotes, with each double quote doubled.
std::string csv_field(const std::string& text);

// The text as XML character data or an attribute value: &, <, >, " and ' as references;
// control characters that XML does not allow (all below U+0020 but tab and line breaks)
// as spaces; bytes that are not valid UTF-8 as U+FFFD, since a text read from a file need
// not be UTF-8 but the document must be.
std::string xml_escaped(const std::string& text);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_ESCAPE_H
