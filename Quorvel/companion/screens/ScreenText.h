#pragma once

#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

class QLabel;

namespace quorvel {

// "Never updated", or "Updated " and the relative time (relativeTimeText).
QString relativeUpdatedText(const std::optional<QDateTime> &date,
                            const QDateTime &now = QDateTime::currentDateTimeUtc());

// "1 thread", "0 threads", "12 threads".
QString threadCountText(int count);

// An activity event's one line: the workspace name, a middle dot and the relative time.
QString activitySubtitle(const FinalCutActivityEvent &event, const QDateTime &now = QDateTime::currentDateTimeUtc());

// The symbol and tint of each kind of activity.
QString activitySymbol(FinalCutActivityKind kind);
QRgb activityTint(FinalCutActivityKind kind);

// The small upper-case section title.
QString uppercaseSectionText(const QString &text);
// That title as a label: upper case, 10.5 semibold, letters tracked 1.1 apart, in `colour`.
QLabel *uppercaseSectionLabel(const QString &text, QRgb colour);

} // namespace quorvel
