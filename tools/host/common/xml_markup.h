// Where things sit in the raw text of an XML document, byte by byte: what a tool needs to
// rewrite one element's text and keep every other byte, or to read its own header comment.
//
// An XML parser gives the tree but not the offsets, and a plain text search for "<name"
// also finds the name in a comment, a CDATA section, an attribute value or a deeper element.
// This walks the markup as the library's parser does (comments, CDATA, processing
// instructions, a DOCTYPE, which it ends at its first '>', quoted attribute values), so that
// each offset is that of the node the parser reads. It does not check well-formedness:
// parse the document first.
#ifndef SPECLIGHT_HOST_COMMON_XML_MARKUP_H
#define SPECLIGHT_HOST_COMMON_XML_MARKUP_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace speclight::host {

// The first child element `name` of the first top-level element `root` (the element a
// parser's FirstChildElement(root)->FirstChildElement(name) is).
struct ElementText {
    std::size_t begin = 0;  // just after the start tag's '>'
    std::size_t end = 0;    // at the end tag's '<'; begin for a self-closed element
    int line = 0;           // of the start tag, counting '\n' as the parser does
    bool self_closed = false;
    bool plain = false;  // character data only: no comment, CDATA or element inside
};
std::optional<ElementText> find_child_element_text(const std::string& document,
                                                   const std::string& root,
                                                   const std::string& name);

// The texts of the comments before the first top-level element (a file's header), each
// from after "<!--" to before "-->", as offsets into `document`.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<TextRange> header_comments(const std::string& document);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_COMMON_XML_MARKUP_H
