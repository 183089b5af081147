#include "Quorvel/editor/services/export/FilterOptionText.h"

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

QString checkedFilterColor(const QString &colour)
{
    const bool allowed = !colour.isEmpty() && std::all_of(colour.begin(), colour.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'#' || c == u'@'
               || c == u'.';
    });
    if (!allowed)
        throw RGBAColorError(colour);
    return colour;
}

} // namespace quorvel
