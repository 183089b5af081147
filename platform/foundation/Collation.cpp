/*
 * Compares and sorts text by the pinned locale, or by the system's when none is pinned. The mutex
 * guards only the pinned value; each comparison then works on a collator of its own.
 */
#include "platform/foundation/Collation.h"

#include <QCollator>

#include <algorithm>
#include <mutex>
#include <optional>

namespace quorvel::Collation {

namespace {

std::mutex g_mutex;
std::optional<QLocale> g_pinned;

enum class Style { standard, caseSensitive, caseInsensitive };

// QCollator is not safe to share between threads; each call builds its own from the
// current locale, which also makes a pinned locale take effect at once.
QCollator collator(Style style)
{
    QCollator result(locale());
    result.setCaseSensitivity(style == Style::caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // Digits compare as numbers in the standard style only: "file2" comes before "file10" there.
    result.setNumericMode(style == Style::standard);
    return result;
}

} // namespace

QLocale locale()
{
    const std::lock_guard guard(g_mutex);
    // Returned by value, so the caller's copy is unaffected by later pinning.
    return g_pinned.value_or(QLocale::system());
}

void pinLocale(const QLocale &pinned)
{
    const std::lock_guard guard(g_mutex);
    g_pinned = pinned;
}

void unpinLocale()
{
    const std::lock_guard guard(g_mutex);
    g_pinned.reset();
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    return collator(Style::standard).compare(a, b);
}

int localizedCompare(const QString &a, const QString &b)
{
    return collator(Style::caseSensitive).compare(a, b);
}

int localizedCaseInsensitiveCompare(const QString &a, const QString &b)
{
    return collator(Style::caseInsensitive).compare(a, b);
}

QCollator caseInsensitiveCollator()
{
    // Keeps the locale of this moment; a later pin does not reach it.
    return collator(Style::caseInsensitive);
}

void sortLocalizedStandard(QStringList &texts)
{
    // One collator for the whole sort keeps the order consistent if the locale is pinned
    // meanwhile, and texts that compare equal keep their order.
    const QCollator sorter = collator(Style::standard);
    std::stable_sort(texts.begin(), texts.end(),
                     [&](const QString &a, const QString &b) { return sorter.compare(a, b) < 0; });
}

} // namespace quorvel::Collation
