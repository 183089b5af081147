#include "final-cut-agent/intents/ExcludedEventNames.h"

#include "platform/foundation/TextUtilities.h"

#include <QSet>

namespace quorvel {

QList<QString> normalizedExcludedEventNames(const QList<QString> &names)
{
    QList<QString> kept;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(name);
        if (trimmed.isEmpty() || seen.contains(trimmed.toLower()))
            continue;
        seen.insert(trimmed.toLower());
        kept.append(trimmed);
    }
    return kept;
}

} // namespace quorvel
