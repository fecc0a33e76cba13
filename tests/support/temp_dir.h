// A temporary folder for files a test writes, removed with everything in it at the end.
#ifndef SPECLIGHT_TESTS_SUPPORT_TEMP_DIR_H
#define SPECLIGHT_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace speclight::test {

class TempDir {
  public:
    // A new, empty folder under $TMPDIR (or /tmp).
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name; nothing is created.
    std::string file(const std::string& name) const;
    // Writes `bytes` to file(name), replacing it, and returns that path.
    std::string write(const std::string& name, const std::string& bytes) const;

  private:
    std::string path_;
};

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_TEMP_DIR_H
