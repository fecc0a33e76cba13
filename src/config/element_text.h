// The text of a calibration file's element, as the loader reads it.
//
// Meant for the host tools too: the calibration check (`speclight check`) reads every
// element through it, so that it judges exactly the text the loader will convert.
#ifndef SPECLIGHT_CONFIG_ELEMENT_TEXT_H
#define SPECLIGHT_CONFIG_ELEMENT_TEXT_H

#include <tinyxml2.h>

#include <string>

namespace speclight::config {

// The element's first child node when that node is text (entity references replaced,
// never trimmed); otherwise, as for an empty element or one that starts with a comment
// or a child element, the empty text. tinyxml2's GetText() would skip a leading comment;
// the file format does not.
// The text in place, valid while the document lives.
inline const char* element_text_chars(const tinyxml2::XMLElement* element) {
    const tinyxml2::XMLNode* first = element->FirstChild();
    const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
    return text != nullptr && text->Value() != nullptr ? text->Value() : "";
}

inline std::string element_text(const tinyxml2::XMLElement* element) {
    return std::string(element_text_chars(element));
}

}  // namespace speclight::config

#endif  // SPECLIGHT_CONFIG_ELEMENT_TEXT_H
