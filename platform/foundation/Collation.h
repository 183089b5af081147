#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringList>

// Locale-aware ordering of texts shown to people (file lists, names), one place for the locale
// so tests can pin it. Results are <0, 0 or >0, as QString::compare.
namespace quorvel::Collation {

// The locale used for collation: the system locale unless pinned.
QLocale locale();
// Pins the collation locale (tests pin "en_US"); unpinLocale() returns to the system locale.
void pinLocale(const QLocale &locale);
void unpinLocale();

// Swift's localizedStandardCompare: the Finder's order, case-insensitive with digit runs
// compared as numbers ("file2" before "file10").
int localizedStandardCompare(const QString &a, const QString &b);
// localizedCompare: the locale's order, case-sensitive.
int localizedCompare(const QString &a, const QString &b);
// localizedCaseInsensitiveCompare.
int localizedCaseInsensitiveCompare(const QString &a, const QString &b);

// A collator for localizedCaseInsensitiveCompare, for sorting many texts: build it once per
// sort and keep it on one thread.
QCollator caseInsensitiveCollator();

// Sorts in place by localizedStandardCompare.
void sortLocalizedStandard(QStringList &texts);

} // namespace quorvel::Collation
