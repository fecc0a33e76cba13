/*
 * Creates a uniquely named folder, writes test files into it and deletes it with the object.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace speclight::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/speclight-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing a filesystem error from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing first flushes the buffer, so the check below also sees a late write error.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + target);
    return target;
}

}  // namespace speclight::test
