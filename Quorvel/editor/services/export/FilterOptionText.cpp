#include "Quorvel/editor/services/export/FilterOptionText.h"

#include "shared/timeline-model/ColorText.h"
#include "shared/workspace/RGBAColor.h"

namespace quorvel {

QString quotedFilterOptionValue(const QString &value)
{
    QString text = QStringLiteral("'");
    for (const QChar c : value) {
        if (c == u'\\')
            text += QStringLiteral("\\\\");
        else if (c == u':')
            text += QStringLiteral("\\:");
        else if (c == u'\'')
            text += QStringLiteral("'\\\\\\''");
        else
            text += c;
    }
    return text + u'\'';
}

void checkTitleColour(const QString &colour, const QString &field)
{
    // Titles are drawn by the editor's own text painter, which reads the text as the canvas does:
    // a text it reads as no colour would draw the painter's fallback, not what the user wrote.
    if (!Color::fromText(colour))
        throw RGBAColorError(field.isEmpty() ? colour : QStringLiteral("%1 (%2)").arg(colour, field));
}

} // namespace quorvel
