#include "shared/agents/UnicodeText.h"

#include <QStringView>

namespace quorvel::UnicodeText {

bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString replacingNonAlphanumerics(const QString &text, QChar replacement)
{
    QString result;
    result.reserve(text.size());
    for (char32_t scalar : QStringView(text).toUcs4()) {
        if (isAlphanumeric(scalar))
            result.append(QString::fromUcs4(&scalar, 1));
        else
            result.append(replacement);
    }
    return result;
}

} // namespace quorvel::UnicodeText
