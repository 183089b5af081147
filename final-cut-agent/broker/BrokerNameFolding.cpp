/*
 * Reduces each name to a folded form and compares those forms; decomposing first splits an accent
 * from its letter so that it can be dropped alone.
 */
#include "final-cut-agent/broker/BrokerNameFolding.h"

#include <QChar>
#include <QList>

namespace quorvel::BrokerNameFolding {

QString folded(const QString &text)
{
    const QList<uint> codePoints = text.normalized(QString::NormalizationForm_D).toUcs4();
    QString kept;
    kept.reserve(text.size());
    // Whole code points are tested, since half a surrogate pair has no useful category.
    for (const uint codePoint : codePoints) {
        if (QChar::category(codePoint) == QChar::Mark_NonSpacing)
            continue;
        const char32_t value = codePoint;
        kept.append(QString::fromUcs4(&value, 1));
    }
    return kept.toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool equalIgnoringCaseAndDiacritics(const QString &a, const QString &b)
{
    return folded(a) == folded(b);
}

} // namespace quorvel::BrokerNameFolding
