/*
 * Works on whole Unicode scalars rather than UTF-16 units, so a single emoji stored as a surrogate
 * pair becomes one replacement character and not two.
 */
#include "shared/agents/UnicodeText.h"

#include "platform/foundation/TextUtilities.h"

#include <QStringView>

namespace quorvel::UnicodeText {

QString replacingNonAlphanumerics(const QString &text, QChar replacement)
{
    QString result;
    result.reserve(text.size());
    for (char32_t scalar : QStringView(text).toUcs4()) {
        if (Text::isAlphanumeric(scalar))
            result.append(QString::fromUcs4(&scalar, 1));
        else
            result.append(replacement);
    }
    return result;
}

} // namespace quorvel::UnicodeText
