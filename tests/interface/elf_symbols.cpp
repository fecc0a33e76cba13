/*
 * Reads a 64-bit ELF shared object from disk and reports its machine, soname and exported dynamic
 * symbols with their version and kind; a separate helper reduces a mangled C++ name to its base
 * name. The whole file is loaded into memory first, and headers, tables and strings are then
 * copied out through bounds-checked reads. The section table is built before anything else because
 * later steps find their tables by section type and their strings through the section link.
 * Version names are collected before the symbol walk, which looks them up. Malformed input ends in
 * a std::runtime_error, so no partial result is returned.
 */
#include "elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace speclight::test {

// An empty file gives an empty string: inserting no characters only sets the fail bit on the
// string stream, which is not checked.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

// Bounds-checked views into the file image; every offset comes from the file itself.
class ElfImage {
  public:
    explicit ElfImage(std::string bytes) : bytes_(std::move(bytes)) {}

    // T must be trivially copyable. Copying with memcpy lets the offset have any alignment, which
    // a pointer cast would not.
    template <typename T>
    T read(uint64_t offset) const {
        require(offset, sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    // The index counts bytes from the start of the string table. The search for the terminator
    // stops at the table's end, so a string cannot run on into the next section.
    std::string string_at(const Elf64_Shdr& strtab, uint64_t index) const {
        if (index >= strtab.sh_size) throw std::runtime_error("string index out of range");
        require(strtab.sh_offset, strtab.sh_size);
        const char* begin = bytes_.data() + strtab.sh_offset + index;
        const void* end = std::memchr(begin, '\0', strtab.sh_size - index);
        if (end == nullptr) throw std::runtime_error("unterminated string in string table");
        return std::string(begin, static_cast<const char*>(end));
    }

    // Subtracting after the first test avoids overflow in offset + size. With 100 bytes, offset 96
    // and size 8, only 4 bytes remain, so it throws.
    void require(uint64_t offset, uint64_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw std::runtime_error("ELF structure reaches past the end of the file");
    }

  private:
    std::string bytes_;
};

}  // namespace

SharedLibrary read_shared_library(const std::string& path) {
    const ElfImage image(read_file(path));
    // A file shorter than the header throws here, before the magic is compared.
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
    // The loop below steps by sizeof(Elf64_Shdr), so the file's entry size has to match it.
    if (header.e_shentsize != sizeof(Elf64_Shdr))
        throw std::runtime_error(path + " has no usable section header table");

    std::vector<Elf64_Shdr> sections;
    for (uint16_t i = 0; i < header.e_shnum; ++i)
        sections.push_back(
            image.read<Elf64_Shdr>(header.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr)));
    // Both helpers hand out references or pointers into the vector, so it must not grow from here
    // on.
    auto linked = [&](const Elf64_Shdr& section) -> const Elf64_Shdr& {
        if (section.sh_link >= sections.size())
            throw std::runtime_error("section links to a missing section");
        return sections[section.sh_link];
    };
    // Gives the first section of the type, or null if there is none.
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
            // Offsets in these records are relative to the current record. The first auxiliary
            // entry holds the node's own name; later ones would name its parents.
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
        // An undefined section index marks an import, not an export.
        if (symbol.st_shndx == SHN_UNDEF) continue;
        if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
        const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
        if (visibility == STV_HIDDEN || visibility == STV_INTERNAL) continue;

        DynamicSymbol exported;
        exported.name = image.string_at(dynstr, symbol.st_name);
        if (versym != nullptr) {
            // The version table runs parallel to the symbol table, so the same i applies. The top
            // bit is a hidden flag and is masked off: 0x8002 looks up index 2.
            const auto index = image.read<Elf64_Half>(versym->sh_offset + i * sizeof(Elf64_Half));
            const auto node = version_names.find(static_cast<uint16_t>(index & 0x7fff));
            if (node != version_names.end()) exported.version = node->second;
        }
        // Has to follow the version lookup, since a node's own symbol is recognised by its name
        // matching its version.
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

// Returns an empty string for a name that is not mangled or cannot be demangled. "_Z3fooi"
// demangles to "foo(int)" and yields "foo"; a name without a parenthesis, such as a variable's, is
// kept whole.
std::string demangled_base_name(const std::string& symbol) {
    if (symbol.rfind("_Z", 0) != 0) return std::string();
    int status = 0;
    // The demangler allocates its result with malloc, so it has to be released with free, not
    // delete.
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || text == nullptr) return std::string();
    const std::string full(text.get());
    return full.substr(0, full.find('('));
}

}  // namespace speclight::test
