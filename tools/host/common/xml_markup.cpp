#include "common/xml_markup.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace speclight::host {
namespace {

enum class MarkupKind { kComment, kCData, kOther, kStartTag, kEmptyTag, kEndTag, kMalformed, kEnd };

struct Markup {
    MarkupKind kind = MarkupKind::kEnd;
    std::size_t begin = 0;  // at its '<'
    std::size_t end = 0;    // one past its '>'
    std::string name;       // of a tag
};

// A character of an element's name as the parser reads names: letters, digits, ':', '_',
// '-', '.' and every byte of a multi-byte UTF-8 character. Anything else ends the name
// (a form feed as well as a space).
bool in_name(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == ':' || c == '_' || c == '-' || c == '.' || byte >= 0x80;
}

// The markup at or after `pos`, delimited as the library's XML parser delimits it: a comment
// to its "-->", CDATA to its "]]>", a processing instruction to its "?>", any other "<!" (a
// DOCTYPE) to its first '>', and a tag to the first '>' outside a quoted attribute value.
Markup next_markup(const std::string& text, std::size_t pos) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string::npos) return {MarkupKind::kEnd, text.size(), text.size(), {}};
    const auto delimited = [&](MarkupKind kind, std::size_t from, const char* close) {
        const std::size_t at = text.find(close, from);
        if (at == std::string::npos) return Markup{MarkupKind::kMalformed, open, text.size(), {}};
        return Markup{kind, open, at + std::strlen(close), {}};
    };
    if (text.compare(open, 4, "<!--") == 0) return delimited(MarkupKind::kComment, open + 4, "-->");
    if (text.compare(open, 9, "<![CDATA[") == 0) {
        return delimited(MarkupKind::kCData, open + 9, "]]>");
    }
    if (text.compare(open, 2, "<?") == 0) return delimited(MarkupKind::kOther, open + 2, "?>");
    if (text.compare(open, 2, "<!") == 0) return delimited(MarkupKind::kOther, open + 2, ">");

    const bool closing = text.compare(open, 2, "</") == 0;
    std::size_t at = open + (closing ? 2 : 1);
    const std::size_t name_begin = at;
    while (at < text.size() && in_name(text[at])) ++at;
    Markup tag{closing ? MarkupKind::kEndTag : MarkupKind::kStartTag, open, 0,
               text.substr(name_begin, at - name_begin)};
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            if (!closing && text[at - 1] == '/') tag.kind = MarkupKind::kEmptyTag;
            tag.end = at + 1;
            return tag;
        }
    }
    return {MarkupKind::kMalformed, open, text.size(), {}};
}

// Lines as the parser numbers them: from 1, counting '\n' only.
int line_at(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

}  // namespace

std::optional<ElementText> find_child_element_text(const std::string& document,
                                                   const std::string& root,
                                                   const std::string& name) {
    int depth = 0;  // of the markup that comes next: 0 at the top level
    bool in_root = false;
    for (std::size_t pos = 0;;) {
        const Markup markup = next_markup(document, pos);
        pos = markup.end;
        switch (markup.kind) {
            case MarkupKind::kEnd:
            case MarkupKind::kMalformed:
                return std::nullopt;
            case MarkupKind::kComment:
            case MarkupKind::kCData:
            case MarkupKind::kOther:
                break;
            case MarkupKind::kEmptyTag:
                if (in_root && depth == 1 && markup.name == name) {
                    return ElementText{markup.end, markup.end, line_at(document, markup.begin),
                                       true, false};
                }
                if (!in_root && depth == 0 && markup.name == root) return std::nullopt;
                break;
            case MarkupKind::kStartTag:
                if (in_root && depth == 1 && markup.name == name) {
                    ElementText found{markup.end, markup.end, line_at(document, markup.begin),
                                      false, false};
                    const Markup next = next_markup(document, markup.end);
                    found.plain = next.kind == MarkupKind::kEndTag && next.name == name;
                    found.end = next.kind == MarkupKind::kMalformed ? document.size() : next.begin;
                    return found;
                }
                if (!in_root && depth == 0 && markup.name == root) in_root = true;
                ++depth;
                break;
            case MarkupKind::kEndTag:
                --depth;
                if (in_root && depth == 0) return std::nullopt;  // the root closed without it
                break;
        }
    }
}

std::vector<TextRange> header_comments(const std::string& document) {
    std::vector<TextRange> comments;
    for (std::size_t pos = 0;;) {
        const Markup markup = next_markup(document, pos);
        pos = markup.end;
        switch (markup.kind) {
            case MarkupKind::kComment:
                comments.push_back({markup.begin + 4, markup.end - 3});
                break;
            case MarkupKind::kOther:
                break;
            default:  // the first element, an end tag, CDATA, or the end of the text
                return comments;
        }
    }
}

}  // namespace speclight::host
