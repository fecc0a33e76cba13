// The binary interface of libspeclight.so: it exports exactly the names that the public
// headers declare (C names plain, the two loader helpers with C++ linkage), every one of
// them under the version node of libspeclight.map.txt, the map lists exactly the same
// names, and the SONAME carries the major version.
//
// The shared library is read as an ELF file here, without binutils, so the check runs the
// same on the build machine and under an emulator for a cross-built arm64 library.
#include <cxxabi.h>
#include <elf.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef SPECLIGHT_SHARED_LIBRARY
#error "SPECLIGHT_SHARED_LIBRARY must name the built libspeclight.so"
#endif

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string join(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += "\n  " + name;
    return text;
}

// ---- the dynamic symbol table of an ELF64 shared library ---------------------------------

enum class SymbolKind { kFunction, kObject, kOther };

struct DynamicSymbol {
    std::string name;  // as stored: mangled for C++ names
    SymbolKind kind;
    std::string version;  // version node, empty when the symbol has none
};

struct SharedLibrary {
    uint16_t machine = EM_NONE;
    std::string soname;
    std::vector<DynamicSymbol> exported;  // defined GLOBAL/WEAK symbols
};

// Bounds-checked views into the file image; every offset comes from the file itself.
class ElfImage {
  public:
    explicit ElfImage(std::string bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    T read(uint64_t offset) const {
        require(offset, sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    std::string string_at(const Elf64_Shdr& strtab, uint64_t index) const {
        if (index >= strtab.sh_size) throw std::runtime_error("string index out of range");
        require(strtab.sh_offset, strtab.sh_size);
        const char* begin = bytes_.data() + strtab.sh_offset + index;
        const void* end = std::memchr(begin, '\0', strtab.sh_size - index);
        if (end == nullptr) throw std::runtime_error("unterminated string in string table");
        return std::string(begin, static_cast<const char*>(end));
    }

    void require(uint64_t offset, uint64_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw std::runtime_error("ELF structure reaches past the end of the file");
    }

  private:
    std::string bytes_;
};

SharedLibrary read_shared_library(const std::string& path) {
    const ElfImage image(read_file(path));
    const auto header = image.read<Elf64_Ehdr>(0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(path + " is not an ELF file");
    if (header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(path + " is not a 64-bit ELF file");
    // Both platforms (x86-64, arm64) are little-endian; the structures are read as they lie.
    const uint16_t probe = 1;
    const bool host_little_endian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    if ((header.e_ident[EI_DATA] == ELFDATA2LSB) != host_little_endian)
        throw std::runtime_error(path + " has the other byte order");
    if (header.e_type != ET_DYN) throw std::runtime_error(path + " is not a shared object");
    if (header.e_shentsize != sizeof(Elf64_Shdr))
        throw std::runtime_error(path + " has no usable section header table");

    std::vector<Elf64_Shdr> sections;
    for (uint16_t i = 0; i < header.e_shnum; ++i)
        sections.push_back(
            image.read<Elf64_Shdr>(header.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr)));
    auto linked = [&](const Elf64_Shdr& section) -> const Elf64_Shdr& {
        if (section.sh_link >= sections.size())
            throw std::runtime_error("section links to a missing section");
        return sections[section.sh_link];
    };
    auto find = [&](uint32_t type) -> const Elf64_Shdr* {
        for (const auto& s : sections)
            if (s.sh_type == type) return &s;
        return nullptr;
    };

    SharedLibrary library;
    library.machine = header.e_machine;

    if (const Elf64_Shdr* dynamic = find(SHT_DYNAMIC)) {
        for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->sh_size; at += sizeof(Elf64_Dyn)) {
            const auto entry = image.read<Elf64_Dyn>(dynamic->sh_offset + at);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_SONAME)
                library.soname = image.string_at(linked(*dynamic), entry.d_un.d_val);
        }
    }

    // Version definitions: index -> node name. The nodes also appear in .dynsym as
    // absolute symbols of their own, which are not exports of the library.
    std::map<uint16_t, std::string> version_names;
    if (const Elf64_Shdr* verdef = find(SHT_GNU_verdef)) {
        uint64_t at = verdef->sh_offset;
        for (uint64_t n = 0; n < verdef->sh_info; ++n) {
            const auto def = image.read<Elf64_Verdef>(at);
            if (def.vd_cnt > 0) {
                const auto aux = image.read<Elf64_Verdaux>(at + def.vd_aux);
                version_names[def.vd_ndx] = image.string_at(linked(*verdef), aux.vda_name);
            }
            if (def.vd_next == 0) break;
            at += def.vd_next;
        }
    }

    const Elf64_Shdr* dynsym = find(SHT_DYNSYM);
    if (dynsym == nullptr) throw std::runtime_error(path + " has no dynamic symbol table");
    if (dynsym->sh_entsize != sizeof(Elf64_Sym))
        throw std::runtime_error("unexpected dynamic symbol size");
    const Elf64_Shdr& dynstr = linked(*dynsym);
    const Elf64_Shdr* versym = find(SHT_GNU_versym);
    const uint64_t symbol_count = dynsym->sh_size / sizeof(Elf64_Sym);
    for (uint64_t i = 1; i < symbol_count; ++i) {  // entry 0 is the null symbol
        const auto symbol = image.read<Elf64_Sym>(dynsym->sh_offset + i * sizeof(Elf64_Sym));
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        if (symbol.st_shndx == SHN_UNDEF) continue;
        if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
        const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
        if (visibility == STV_HIDDEN || visibility == STV_INTERNAL) continue;

        DynamicSymbol exported;
        exported.name = image.string_at(dynstr, symbol.st_name);
        if (versym != nullptr) {
            const auto index = image.read<Elf64_Half>(versym->sh_offset + i * sizeof(Elf64_Half));
            const auto node = version_names.find(static_cast<uint16_t>(index & 0x7fff));
            if (node != version_names.end()) exported.version = node->second;
        }
        if (symbol.st_shndx == SHN_ABS && exported.name == exported.version) continue;
        switch (ELF64_ST_TYPE(symbol.st_info)) {
            case STT_FUNC:
                exported.kind = SymbolKind::kFunction;
                break;
            case STT_OBJECT:
                exported.kind = SymbolKind::kObject;
                break;
            default:
                exported.kind = SymbolKind::kOther;
                break;
        }
        library.exported.push_back(exported);
    }
    return library;
}

// "get_string_array(std::__cxx11::basic_string<...>)" -> "get_string_array"; empty when the
// name is not a mangled C++ name.
std::string demangled_base_name(const std::string& symbol) {
    if (symbol.rfind("_Z", 0) != 0) return std::string();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || text == nullptr) return std::string();
    const std::string full(text.get());
    return full.substr(0, full.find('('));
}

// ---- the names the public headers declare ----------------------------------------------

// Removes comments, string literals and preprocessor lines, keeping line structure.
std::string strip_comments_and_directives(const std::string& source) {
    std::string code;
    bool at_line_start = true;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
            --i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            const std::size_t end = source.find("*/", i + 2);
            if (end == std::string::npos) throw std::runtime_error("unterminated comment");
            code += ' ';
            i = end + 1;
        } else if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < source.size() && source[j] != c) j += source[j] == '\\' ? 2 : 1;
            code += ' ';
            i = j;
        } else if (c == '#' && at_line_start) {
            // A directive runs to the end of its (possibly continued) line.
            while (i < source.size() && !(source[i] == '\n' && source[i - 1] != '\\')) ++i;
            code += '\n';
            at_line_start = true;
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

struct Declaration {
    std::string name;
    SymbolKind kind;
};

bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Every `SPEC_API ... name(...)` or `SPEC_API extern ... name[...]` of a header.
std::vector<Declaration> declared_in(const std::string& header_path) {
    const std::string code = strip_comments_and_directives(read_file(header_path));
    const std::string marker = "SPEC_API";
    std::vector<Declaration> declarations;
    for (std::size_t at = code.find(marker); at != std::string::npos;
         at = code.find(marker, at + marker.size())) {
        if ((at > 0 && is_identifier_char(code[at - 1])) ||
            is_identifier_char(code[at + marker.size()]))
            continue;
        const std::size_t end = code.find(';', at);
        if (end == std::string::npos) throw std::runtime_error("unterminated SPEC_API declaration");
        const std::string text = code.substr(at + marker.size(), end - at - marker.size());
        std::size_t name_end = text.find_first_of("([");
        Declaration declaration;
        declaration.kind = name_end != std::string::npos && text[name_end] == '('
                               ? SymbolKind::kFunction
                               : SymbolKind::kObject;
        if (name_end == std::string::npos) name_end = text.size();
        while (name_end > 0 && std::isspace(static_cast<unsigned char>(text[name_end - 1])))
            --name_end;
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

// speclight.h declares the C names; speclight_loader.hpp the C++ ones.
struct PublicNames {
    std::map<std::string, SymbolKind> c_names;
    std::map<std::string, SymbolKind> cpp_names;
};

PublicNames public_names() {
    PublicNames names;
    for (const auto& d : declared_in(SPECLIGHT_SOURCE_DIR "/include/speclight.h"))
        names.c_names[d.name] = d.kind;
    for (const auto& d : declared_in(SPECLIGHT_SOURCE_DIR "/include/speclight_loader.hpp"))
        names.cpp_names[d.name] = d.kind;
    return names;
}

std::set<std::string> keys(const std::map<std::string, SymbolKind>& names) {
    std::set<std::string> out;
    for (const auto& entry : names) out.insert(entry.first);
    return out;
}

std::set<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    for (const auto& name : a)
        if (b.count(name) == 0) out.insert(name);
    return out;
}

// ---- the version script ----------------------------------------------------------------

struct VersionScript {
    std::vector<std::string> nodes;
    std::set<std::string> c_names;    // plain names of the global: lists
    std::set<std::string> cpp_names;  // base names of the extern "C++" entries
    std::vector<std::string> local_patterns;
};

// Reads the subset of the GNU version-script syntax that the map uses:
//   NODE { global: name; ... extern "C++" { "name(args)"; name*; }; local: *; };
// An unquoted C++ entry must be a name followed by one '*', which stands for its parameter
// list: libstdc++ and libc++ spell std::string differently in demangled names.
VersionScript read_version_script(const std::string& path) {
    std::string text = read_file(path);
    for (std::size_t at = text.find("/*"); at != std::string::npos; at = text.find("/*", at)) {
        const std::size_t end = text.find("*/", at + 2);
        if (end == std::string::npos) throw std::runtime_error("unterminated comment in map");
        text.erase(at, end + 2 - at);
    }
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
                        base = entry->text.substr(0, entry->text.find('('));
                    } else if (entry->text.size() > 1 && entry->text.back() == '*') {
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
        if (after.quoted || after.text != ";") expect(";");
    }
    return script;
}

// ---- the checks ------------------------------------------------------------------------

class ExportedSymbols : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        try {
            library_ = new SharedLibrary(read_shared_library(SPECLIGHT_SHARED_LIBRARY));
            names_ = new PublicNames(public_names());
            script_ = new VersionScript(
                read_version_script(SPECLIGHT_SOURCE_DIR "/libspeclight.map.txt"));
        } catch (const std::exception& e) {
            setup_error_ = new std::string(e.what());
        }
    }
    static void TearDownTestSuite() {
        delete library_;
        delete names_;
        delete script_;
        delete setup_error_;
        library_ = nullptr;
        names_ = nullptr;
        script_ = nullptr;
        setup_error_ = nullptr;
    }
    void SetUp() override {
        if (setup_error_ != nullptr) FAIL() << *setup_error_;
    }

    static SharedLibrary* library_;
    static PublicNames* names_;
    static VersionScript* script_;
    static std::string* setup_error_;
};

SharedLibrary* ExportedSymbols::library_ = nullptr;
PublicNames* ExportedSymbols::names_ = nullptr;
VersionScript* ExportedSymbols::script_ = nullptr;
std::string* ExportedSymbols::setup_error_ = nullptr;

TEST_F(ExportedSymbols, LibraryIsBuiltForThisMachineWithMajorVersionSoname) {
#if defined(__x86_64__)
    EXPECT_EQ(library_->machine, EM_X86_64);
#elif defined(__aarch64__)
    EXPECT_EQ(library_->machine, EM_AARCH64);
#endif
    EXPECT_EQ(library_->soname, "libspeclight.so.1");
}

TEST_F(ExportedSymbols, ExportsExactlyTheDeclaredNames) {
    std::set<std::string> missing = keys(names_->c_names);
    for (const auto& name : keys(names_->cpp_names)) missing.insert(name + "(...) [C++]");
    std::set<std::string> undeclared;
    std::set<std::string> wrong_kind;
    for (const auto& symbol : library_->exported) {
        const std::string base = demangled_base_name(symbol.name);
        const auto& declared = base.empty() ? names_->c_names : names_->cpp_names;
        const auto found = declared.find(base.empty() ? symbol.name : base);
        if (found == declared.end()) {
            undeclared.insert(symbol.name + (base.empty() ? "" : " [C++]"));
            continue;
        }
        missing.erase(base.empty() ? symbol.name : base + "(...) [C++]");
        if (symbol.kind != found->second)
            wrong_kind.insert(symbol.name + (found->second == SymbolKind::kFunction
                                                 ? " (declared a function)"
                                                 : " (declared a table)"));
    }
    EXPECT_TRUE(missing.empty()) << "declared in the public headers but not exported by "
                                 << SPECLIGHT_SHARED_LIBRARY << ":" << join(missing);
    EXPECT_TRUE(undeclared.empty())
        << "exported but not declared in the public headers:" << join(undeclared);
    EXPECT_TRUE(wrong_kind.empty()) << "exported as another kind of symbol:" << join(wrong_kind);
}

TEST_F(ExportedSymbols, EveryExportCarriesTheVersionNodeOfTheMap) {
    ASSERT_EQ(script_->nodes.size(), 1u);
    std::set<std::string> unversioned;
    for (const auto& symbol : library_->exported)
        if (symbol.version != script_->nodes.front())
            unversioned.insert(symbol.name + " (version '" + symbol.version + "')");
    EXPECT_TRUE(unversioned.empty())
        << "exports outside " << script_->nodes.front() << ":" << join(unversioned);
}

TEST_F(ExportedSymbols, VersionScriptListsExactlyTheDeclaredNames) {
    struct Case {
        const char* name;
        const std::set<std::string>& listed;
        std::set<std::string> declared;
    } cases[] = {
        {"C names", script_->c_names, keys(names_->c_names)},
        {"C++ names (extern \"C++\")", script_->cpp_names, keys(names_->cpp_names)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(difference(c.declared, c.listed).empty())
            << "declared in the public headers but not listed in libspeclight.map.txt:"
            << join(difference(c.declared, c.listed));
        EXPECT_TRUE(difference(c.listed, c.declared).empty())
            << "listed in libspeclight.map.txt but not declared in the public headers:"
            << join(difference(c.listed, c.declared));
    }
    EXPECT_EQ(script_->local_patterns, std::vector<std::string>{"*"})
        << "everything the map does not list must stay local";
}

}  // namespace
