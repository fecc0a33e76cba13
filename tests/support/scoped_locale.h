// Sets the C library's locale for one test and restores the previous one afterwards.
#ifndef SPECLIGHT_TESTS_SUPPORT_SCOPED_LOCALE_H
#define SPECLIGHT_TESTS_SUPPORT_SCOPED_LOCALE_H

#include <clocale>
#include <string>

namespace speclight::test {

class ScopedLocale {
  public:
    ScopedLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // Switches to the first decimal-comma locale that the system has; false when it has
    // none (scripts/install-test-locale.sh generates de_DE.UTF-8).
    bool use_decimal_comma() {
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_ALL, name) != nullptr &&
                std::localeconv()->decimal_point[0] == ',') {
                return true;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
        return false;
    }

  private:
    std::string saved_;
};

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_SCOPED_LOCALE_H
