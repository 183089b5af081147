/*
 * Swaps both locales for a scope; default construction of the QLocale member saves Qt's previous
 * default before the constructor body replaces it.
 */
#include "tests/testkit/ScopedLocale.h"

#include <clocale>

namespace quorvel::testing {

ScopedLocale::ScopedLocale(const char *name)
{
    const char *previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the returned string.
    m_previousCLocale = previous ? previous : "C";
    // Drops the encoding: "de_DE.UTF-8" becomes "de_DE".
    QLocale::setDefault(QLocale(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0)));
    m_active = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, m_previousCLocale.c_str());
    QLocale::setDefault(m_previousQtLocale);
}

} // namespace quorvel::testing
