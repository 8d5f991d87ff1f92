#ifndef TESTS_SUPPORT_DECIMAL_COMMA_LOCALE_H
#define TESTS_SUPPORT_DECIMAL_COMMA_LOCALE_H

// A locale whose decimal separator is a comma, for use with uselocale() on a
// test thread: an installed one, or one generated with localedef into a
// scratch folder (no system change). (locale_t)0 when none can be had.

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

inline locale_t quillarDecimalCommaLocale()
{
    static const locale_t loc = [] {
        const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
        for (const char *n : names)
            if (locale_t l = newlocale(LC_ALL_MASK, n, (locale_t)0))
                return l;
        namespace fs = std::filesystem;
        fs::path dir = fs::temp_directory_path() / ("quillar-locale-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string cmd = "localedef -i de_DE -f UTF-8 --no-archive '" +
                          (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        int rc = system(cmd.c_str());
        (void)rc; // localedef may warn and still produce the locale
        const char *old = getenv("LOCPATH");
        std::string saved = old ? old : "";
        setenv("LOCPATH", dir.c_str(), 1);
        // glibc never frees the search path it builds from LOCPATH.
#ifdef __SANITIZE_ADDRESS__
        __lsan_disable();
#endif
        locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
#ifdef __SANITIZE_ADDRESS__
        __lsan_enable();
#endif
        if (old)
            setenv("LOCPATH", saved.c_str(), 1);
        else
            unsetenv("LOCPATH");
        std::error_code ec;
        fs::remove_all(dir, ec); // the loaded data stays mapped
        return l;
    }();
    return loc;
}

// The C library's numeric locale of the whole process switched to one with a
// decimal comma (the committed LC_NUMERIC of de_DE.UTF-8 in
// tests/norvane/settings/locale) for the life of the object, as the
// programs' German user interface sets it; the earlier locale and LOCPATH
// are put back afterwards.
class QuillarCommaNumericScope
{
public:
    QuillarCommaNumericScope()
    {
        if (const char *path = getenv("LOCPATH"))
            savedPath_ = path;
        setenv("LOCPATH", QUILLAR_SOURCE_ROOT "/tests/norvane/settings/locale", 1);
        savedLocale_ = std::setlocale(LC_NUMERIC, nullptr);
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~QuillarCommaNumericScope()
    {
        std::setlocale(LC_NUMERIC, savedLocale_.c_str());
        if (savedPath_)
            setenv("LOCPATH", savedPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    QuillarCommaNumericScope(const QuillarCommaNumericScope &) = delete;
    QuillarCommaNumericScope &operator=(const QuillarCommaNumericScope &) = delete;
    bool Active() const { return active_; }

private:
    std::optional<std::string> savedPath_;
    std::string savedLocale_;
    bool active_ = false;
};

#endif
