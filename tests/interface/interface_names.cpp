/*
 * Turns header text and linker map text into plain names that can be compared as sets. For a
 * header, comments, literals and directives are blanked first, then each SPEC_API marker is
 * followed to its semicolon and the identifier before the first bracket is taken. For a map, the
 * text is cut into tokens and a small parser walks them with a shared cursor, sorting entries by
 * the section they stand in. A name or map entry that cannot be read ends in std::runtime_error,
 * so it cannot silently drop out of a comparison.
 */
#include "interface_names.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace speclight::test {
namespace {

// Removes comments, string and character literals, and preprocessor lines.
std::string strip_comments_and_directives(const std::string& source) {
    std::string code;
    // True while only white space has been seen since the last newline; a '#' opens a directive
    // only then.
    bool at_line_start = true;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
            // Steps back so that the loop's increment lands on the newline, which is then copied
            // and sets at_line_start again.
            --i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            const std::size_t end = source.find("*/", i + 2);
            if (end == std::string::npos) throw std::runtime_error("unterminated comment");
            code += ' ';
            i = end + 1;
        } else if (c == '"' || c == '\'') {
            // A backslash skips two characters, so an escaped quote does not end the literal.
            std::size_t j = i + 1;
            while (j < source.size() && source[j] != c) j += source[j] == '\\' ? 2 : 1;
            code += ' ';
            i = j;
        } else if (c == '#' && at_line_start) {
            // A directive runs to the end of its (possibly continued) line.
            while (i < source.size() && !(source[i] == '\n' && source[i - 1] != '\\')) ++i;
            code += '\n';
            at_line_start = true;
            // Skips the update below: it looks at `c`, still '#', and would clear at_line_start.
            continue;
        } else {
            code += c;
        }
        if (c == '\n') {
            at_line_start = true;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            at_line_start = false;
        }
    }
    return code;
}

bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

std::vector<Declaration> declared_in(const std::string& header_path) {
    // Stripping comes first because the #define of SPEC_API, or a mention of it in a comment,
    // would otherwise be taken for a declaration.
    const std::string code = strip_comments_and_directives(read_file(header_path));
    const std::string marker = "SPEC_API";
    std::vector<Declaration> declarations;
    for (std::size_t at = code.find(marker); at != std::string::npos;
         at = code.find(marker, at + marker.size())) {
        // Only the whole word counts, so SPEC_API_X or MY_SPEC_API is passed over. At the very end
        // of the text the index equals size(), which yields a null character and not an identifier
        // character.
        if ((at > 0 && is_identifier_char(code[at - 1])) ||
            is_identifier_char(code[at + marker.size()]))
            continue;
        const std::size_t end = code.find(';', at);
        if (end == std::string::npos) throw std::runtime_error("unterminated SPEC_API declaration");
        const std::string text = code.substr(at + marker.size(), end - at - marker.size());
        // The first bracket decides the kind: `int f(int a[3])` meets '(' first and is a function,
        // `extern const int t[4]` meets '[' and is an object. With no bracket it is an object
        // whose name ends the text.
        std::size_t name_end = text.find_first_of("([");
        Declaration declaration;
        declaration.kind = name_end != std::string::npos && text[name_end] == '('
                               ? SymbolKind::kFunction
                               : SymbolKind::kObject;
        if (name_end == std::string::npos) name_end = text.size();
        while (name_end > 0 && std::isspace(static_cast<unsigned char>(text[name_end - 1])))
            --name_end;
        // Walks back over the identifier. For ` int f (int x)` the end has moved from '(' back
        // over the space, and the walk takes just `f`.
        std::size_t name_begin = name_end;
        while (name_begin > 0 && is_identifier_char(text[name_begin - 1])) --name_begin;
        declaration.name = text.substr(name_begin, name_end - name_begin);
        if (declaration.name.empty() ||
            std::isdigit(static_cast<unsigned char>(declaration.name[0])))
            throw std::runtime_error("cannot read the declared name of:" + text);
        declarations.push_back(declaration);
    }
    if (declarations.empty()) throw std::runtime_error(header_path + " declares no SPEC_API name");
    return declarations;
}

// An unquoted C++ entry ends in '*' because libstdc++ and libc++ spell std::string
// differently in demangled names.
VersionScript read_version_script(const std::string& path) {
    std::string text = read_file(path);
    // The search resumes at the same position because erasing moves the following text there.
    for (std::size_t at = text.find("/*"); at != std::string::npos; at = text.find("/*", at)) {
        const std::size_t end = text.find("*/", at + 2);
        if (end == std::string::npos) throw std::runtime_error("unterminated comment in map");
        text.erase(at, end + 2 - at);
    }
    // `quoted` keeps a string such as "}" or "global" from being read as punctuation or a keyword.
    struct Token {
        std::string text;
        bool quoted;
    };
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unterminated string in map");
            tokens.push_back({text.substr(i + 1, end - i - 1), true});
            i = end + 1;
        } else if (std::strchr("{};:", c) != nullptr) {
            // Punctuation is a token of its own even without spaces, so `global:` gives `global`
            // and `:`.
            tokens.push_back({std::string(1, c), false});
            ++i;
        } else {
            std::size_t end = i;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                   std::strchr("{};:\"#", text[end]) == nullptr)
                ++end;
            tokens.push_back({text.substr(i, end - i), false});
            i = end;
        }
    }

    VersionScript script;
    std::size_t t = 0;
    // The returned reference stays valid because `tokens` no longer changes. Throwing at the end
    // keeps the endless loops below from running past it.
    auto next = [&]() -> const Token& {
        if (t >= tokens.size()) throw std::runtime_error("map ends too early");
        return tokens[t++];
    };
    auto expect = [&](const char* punct) {
        const Token& token = next();
        if (token.quoted || token.text != punct)
            throw std::runtime_error(std::string("map: expected '") + punct + "' before '" +
                                     token.text + "'");
    };
    auto is_plain_name = [](const std::string& name) {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
        for (char c : name)
            if (!is_identifier_char(c)) return false;
        return true;
    };
    while (t < tokens.size()) {
        script.nodes.push_back(next().text);
        expect("{");
        // Entries before the first label count as global; a label then holds until the next one.
        std::string section = "global";
        for (;;) {
            const Token& token = next();
            if (!token.quoted && token.text == "}") break;
            if (!token.quoted && (token.text == "global" || token.text == "local")) {
                section = token.text;
                expect(":");
            } else if (!token.quoted && token.text == "extern") {
                const Token& language = next();
                if (!language.quoted || language.text != "C++" || section != "global")
                    throw std::runtime_error("map: unexpected extern block");
                expect("{");
                for (const Token* entry = &next(); entry->quoted || entry->text != "}";
                     entry = &next()) {
                    std::string base;
                    if (entry->quoted) {
                        // Without a '(' find() gives npos and the whole string is kept.
                        base = entry->text.substr(0, entry->text.find('('));
                    } else if (entry->text.size() > 1 && entry->text.back() == '*') {
                        // `name*` gives `name`. A lone `*`, or a bare word without the star,
                        // leaves `base` empty and is refused below.
                        base = entry->text.substr(0, entry->text.size() - 1);
                    }
                    if (!is_plain_name(base))
                        throw std::runtime_error("map: C++ entry not understood: " + entry->text);
                    script.cpp_names.insert(base);
                    expect(";");
                }
                expect(";");
            } else if (section == "local") {
                script.local_patterns.push_back(token.text);
                expect(";");
            } else {
                if (token.quoted || !is_plain_name(token.text))
                    throw std::runtime_error("map: global entry is not a plain name: " +
                                             token.text);
                script.c_names.insert(token.text);
                expect(";");
            }
        }
        const Token& after = next();  // optional parent node, then ';'
        // `};` ends the node at once; in `} PARENT;` the token just read is the parent, which is
        // not stored, and the semicolon must follow.
        if (after.quoted || after.text != ";") expect(";");
    }
    return script;
}

}  // namespace speclight::test
