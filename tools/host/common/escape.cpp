/*
 * Escapes text for CSV and XML. csv_field decides once for the whole field whether to quote, while
 * xml_escaped walks the text by UTF-8 sequence, with utf8_length telling it how far to step or
 * that the byte at hand is invalid.
 */
#include "common/escape.h"

#include "common/text_util.h"

namespace speclight::host {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8_length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only start overlong forms, so they keep length 0, as do stray
    // continuation bytes and anything above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // This must come before the continuation bytes are read, since a sequence may be cut off by
    // the end of the text.
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points above U+10FFFF.
    if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
    if (lead == 0xED && byte(i + 1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
    if (lead == 0xF4 && byte(i + 1) >= 0x90) return 0;
    return length;
}

}  // namespace

std::string csv_field(const std::string& text) {
    // Comparing with the trimmed text catches blanks at either end, which a reader might strip
    // from an unquoted field.
    const bool plain = text.find_first_of(",\"\r\n") == std::string::npos && trim(text) == text;
    if (plain) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t length = utf8_length(text, i);
        if (length == 0) {
            // Only one byte is consumed, so a cut-off E2 82 at the end of the text becomes two
            // replacement characters.
            out += "\xEF\xBF\xBD";  // U+FFFD
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            // The loop's own increment supplies the last step: a three-byte sequence adds 2 here
            // and 1 there.
            i += length - 1;
            continue;
        }
        const char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // The cast matters where char is signed; the bytes that reach this point are all
                // below 0x80.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += ' ';
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace speclight::host
