#pragma once
// Runs part of a test in another C library locale, as Qt switches a program to the user's one.
// The locales come from tests/CMakeLists.txt (localedef into the build folder), found through
// TAGSMITH_TEST_LOCALES.

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace tagsmith::test {

// The locales whose decimal separator is a comma, each a trap for strtod and printf.
inline constexpr const char* kCommaDecimalLocales[] = {"de_DE.UTF-8", "tr_TR.UTF-8"};

inline std::string testLocaleFolder()
{
    const char* folder = std::getenv("TAGSMITH_TEST_LOCALES");
    return folder ? folder : "";
}

class ScopedLocale {
public:
    // Switches every category to `name`; active() tells whether that worked.
    explicit ScopedLocale(const char* name)
    {
        if (const char* old = std::getenv("LOCPATH"))
            oldLocPath_ = old;
        previous_ = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", testLocaleFolder().c_str(), 1);
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale()
    {
        std::setlocale(LC_ALL, previous_.c_str());
        if (oldLocPath_)
            ::setenv("LOCPATH", oldLocPath_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return active_; }
    // The C library's decimal separator now: ',' shows the trap is armed.
    static char decimalPoint() { return *std::localeconv()->decimal_point; }

private:
    std::string previous_;
    std::optional<std::string> oldLocPath_;
    bool active_ = false;
};

} // namespace tagsmith::test
