// The exported symbols of an ELF64 shared library, read from the file itself (no binutils),
// so that a cross-built arm64 library is checked the same way under an emulator.
#ifndef SPECLIGHT_TESTS_INTERFACE_ELF_SYMBOLS_H
#define SPECLIGHT_TESTS_INTERFACE_ELF_SYMBOLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace speclight::test {

enum class SymbolKind { kFunction, kObject, kOther };

struct DynamicSymbol {
    std::string name;  // as stored: mangled for C++ names
    SymbolKind kind;
    std::string version;  // version node, empty when the symbol has none
};

struct SharedLibrary {
    uint16_t machine = 0;  // e_machine: EM_X86_64, EM_AARCH64, ...
    std::string soname;
    std::vector<DynamicSymbol> exported;  // defined GLOBAL/WEAK symbols
};

// The whole file's bytes; throws std::runtime_error when it cannot be opened.
std::string read_file(const std::string& path);

// Reads the SONAME, the machine and every defined GLOBAL/WEAK symbol of .dynsym with its
// version node. Throws std::runtime_error for a file that is not a well-formed ELF64
// shared object in this machine's byte order.
SharedLibrary read_shared_library(const std::string& path);

// "get_string_array(std::__cxx11::basic_string<...>)" -> "get_string_array": the qualified
// name without the parameter list; empty when `symbol` is not a mangled C++ name.
std::string demangled_base_name(const std::string& symbol);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_INTERFACE_ELF_SYMBOLS_H
