#pragma once

#include <QString>

// Names people see and names inside FCPXML are compared with letter case and accents folded
// away, locale-independently, so "Interview A.MOV" and "Intérview a.mov" name the same thing.
namespace quorvel::BrokerNameFolding {

// The text decomposed, stripped of its nonspacing marks, case-folded and recomposed.
QString folded(const QString &text);

bool equalIgnoringCaseAndDiacritics(const QString &a, const QString &b);

} // namespace quorvel::BrokerNameFolding
