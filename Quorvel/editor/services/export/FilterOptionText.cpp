/*
 * Builds the quoted text in one pass, character by character: a:b becomes 'a\:b', and an empty
 * value becomes ''.
 */
#include "Quorvel/editor/services/export/FilterOptionText.h"


namespace quorvel {

QString quotedFilterOptionValue(const QString &value)
{
    QString text = QStringLiteral("'");
    for (const QChar c : value) {
        // The graph parser leaves backslashes inside quotes alone, so one level of escaping
        // reaches the option parser.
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

} // namespace quorvel
