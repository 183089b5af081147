#pragma once

#include <QLocale>

#include <string>

namespace quorvel::testing {

// Runs a scope under another process locale, the C library's (what printf and strtod follow)
// and Qt's default alike, and gives the previous ones back when it ends. Number texts in files
// must not change under a locale with a decimal comma such as "de_DE.UTF-8".
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

    // False when the C library does not know the locale (not installed); Qt's default locale
    // is changed either way.
    bool isActive() const { return m_active; }

private:
    QLocale m_previousQtLocale;
    std::string m_previousCLocale;
    bool m_active = false;
};

} // namespace quorvel::testing
