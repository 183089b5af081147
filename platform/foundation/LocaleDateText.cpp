#include "platform/foundation/LocaleDateText.h"

#include <unicode/udat.h>

#include <memory>

namespace quorvel {

QString mediumDateShortTimeText(const QDateTime &moment, const QLocale &locale)
{
    if (!moment.isValid())
        return QString();
    // Qt's C locale writes as American English does; ICU has no locale of that name.
    const QByteArray name = locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateFormat, void (*)(UDateFormat *)> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, name.constData(), nullptr, -1, nullptr, -1, &status), udat_close);
    if (U_FAILURE(status) || !format)
        return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
    UChar text[256];
    status = U_ZERO_ERROR;
    const int32_t length = udat_format(format.get(), UDate(moment.toMSecsSinceEpoch()), text, 256, nullptr, &status);
    if (U_FAILURE(status) || length < 0 || length > 256)
        return locale.toString(moment.toLocalTime(), QLocale::ShortFormat);
    return QString(reinterpret_cast<const QChar *>(text), length);
}

} // namespace quorvel
