// The binary interface of libspeclight.so: it exports exactly the names that the public
// headers declare (C names plain, the two loader helpers with C++ linkage), every one of
// them under the version node of libspeclight.map.txt; the map lists exactly the same
// names; and the SONAME carries the major version.
#include <elf.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf_symbols.h"
#include "interface_names.h"

#ifndef SPECLIGHT_SHARED_LIBRARY
#error "SPECLIGHT_SHARED_LIBRARY must name the built libspeclight.so"
#endif

namespace speclight::test {
namespace {

std::set<std::string> keys(const std::map<std::string, SymbolKind>& names) {
    std::set<std::string> out;
    for (const auto& entry : names) out.insert(entry.first);
    return out;
}

// One direction only: {x, y} against {y, z} gives {x}. A full comparison therefore calls it twice
// with the arguments swapped, which also tells which side lacks the name.
std::set<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    for (const auto& name : a)
        if (b.count(name) == 0) out.insert(name);
    return out;
}

// Each name starts with a line break, so the list can follow a message directly; an empty set
// gives an empty string.
std::string join(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += "\n  " + name;
    return text;
}

// What the checks compare, read once: the built library, the headers and the map.
struct Interface {
    SharedLibrary library;
    std::map<std::string, SymbolKind> c_names;    // declared in speclight.h
    std::map<std::string, SymbolKind> cpp_names;  // declared in speclight_loader.hpp
    VersionScript script;
    std::string error;
};

// The static local is filled on the first call and shared by every test of this binary. An
// exception is kept as text in `error`, because one leaving the initializer would make the next
// call read everything again. After an error the later members stay empty, so `error` has to be
// looked at first.
const Interface& interface() {
    static const Interface loaded = [] {
        Interface in;
        try {
            in.library = read_shared_library(SPECLIGHT_SHARED_LIBRARY);
            for (const auto& d : declared_in(SPECLIGHT_SOURCE_DIR "/include/speclight.h"))
                in.c_names[d.name] = d.kind;
            for (const auto& d : declared_in(SPECLIGHT_SOURCE_DIR "/include/speclight_loader.hpp"))
                in.cpp_names[d.name] = d.kind;
            in.script = read_version_script(SPECLIGHT_SOURCE_DIR "/libspeclight.map.txt");
        } catch (const std::exception& e) {
            in.error = e.what();
        }
        return in;
    }();
    return loaded;
}

class ExportedSymbols : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test compares a
        // half-filled Interface.
        if (!in.error.empty()) FAIL() << in.error;
    }
    const Interface& in = interface();
};

TEST_F(ExportedSymbols, LibraryIsBuiltForThisMachineWithMajorVersionSoname) {
#if defined(__x86_64__)
    EXPECT_EQ(in.library.machine, EM_X86_64);
#elif defined(__aarch64__)
    EXPECT_EQ(in.library.machine, EM_AARCH64);
#endif
    EXPECT_EQ(in.library.soname, "libspeclight.so.1");
}

TEST_F(ExportedSymbols, ExportsExactlyTheDeclaredNames) {
    // C and C++ names share the one `missing` set. The mark keeps them apart when both headers
    // declare the same spelling.
    const std::string cpp_mark = "(...) [C++]";
    // Starts as everything declared; each export found below is struck off, and what remains was
    // never exported.
    std::set<std::string> missing = keys(in.c_names);
    for (const auto& name : keys(in.cpp_names)) missing.insert(name + cpp_mark);
    std::set<std::string> undeclared;
    std::set<std::string> wrong_kind;
    for (const auto& symbol : in.library.exported) {
        // An empty base means the stored name is not mangled, so it is looked up among the C names
        // exactly as stored. A mangled name is looked up by its base, without parameters.
        const std::string base = demangled_base_name(symbol.name);
        const bool is_cpp = !base.empty();
        const auto& declared = is_cpp ? in.cpp_names : in.c_names;
        const auto found = declared.find(is_cpp ? base : symbol.name);
        if (found == declared.end()) {
            undeclared.insert(symbol.name + (is_cpp ? " [C++]" : ""));
            continue;
        }
        // Overloads share one base name, so the same entry may be erased twice; the second erase
        // does nothing.
        missing.erase(is_cpp ? base + cpp_mark : symbol.name);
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
    // Must be fatal: front() below needs a node, and with more than one node there would be no
    // single version to compare with.
    ASSERT_EQ(in.script.nodes.size(), 1u);
    std::set<std::string> unversioned;
    // A symbol without a version has an empty string here and is reported like one under a foreign
    // node.
    for (const auto& symbol : in.library.exported)
        if (symbol.version != in.script.nodes.front())
            unversioned.insert(symbol.name + " (version '" + symbol.version + "')");
    EXPECT_TRUE(unversioned.empty())
        << "exports outside " << in.script.nodes.front() << ":" << join(unversioned);
}

TEST_F(ExportedSymbols, VersionScriptListsExactlyTheDeclaredNames) {
    // `listed` refers to sets inside the shared Interface, which outlives the test; `declared` is
    // held by value because keys() builds a new set.
    struct Case {
        const char* name;
        const std::set<std::string>& listed;
        std::set<std::string> declared;
    } cases[] = {
        {"C names", in.script.c_names, keys(in.c_names)},
        {"C++ names (extern \"C++\")", in.script.cpp_names, keys(in.cpp_names)},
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
    // The whole vector is compared, so a second local pattern fails as surely as a missing "*".
    EXPECT_EQ(in.script.local_patterns, std::vector<std::string>{"*"})
        << "everything the map does not list must stay local";
}

}  // namespace
}  // namespace speclight::test
