// The names the public headers declare (SPEC_API declarations) and the names the version
// script exports, read from the sources at test time.
#ifndef SPECLIGHT_TESTS_INTERFACE_INTERFACE_NAMES_H
#define SPECLIGHT_TESTS_INTERFACE_INTERFACE_NAMES_H

#include <set>
#include <string>
#include <vector>

#include "elf_symbols.h"

namespace speclight::test {

struct Declaration {
    std::string name;
    SymbolKind kind;  // kFunction or kObject (a table)
};

// Every `SPEC_API ... name(...)` and `SPEC_API extern ... name[...]` of a header, comments
// and preprocessor lines skipped. Throws std::runtime_error when there is none or a name
// cannot be read.
std::vector<Declaration> declared_in(const std::string& header_path);

struct VersionScript {
    std::vector<std::string> nodes;
    std::set<std::string> c_names;    // plain names of the global: lists
    std::set<std::string> cpp_names;  // base names of the extern "C++" entries
    std::vector<std::string> local_patterns;
};

// Reads the subset of the GNU version-script syntax that the map uses:
//   NODE { global: name; ... extern "C++" { "name(args)"; name*; }; local: *; };
// An unquoted C++ entry must be a name followed by one '*', which stands for its parameter
// list. Throws std::runtime_error on anything else.
VersionScript read_version_script(const std::string& path);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_INTERFACE_INTERFACE_NAMES_H
