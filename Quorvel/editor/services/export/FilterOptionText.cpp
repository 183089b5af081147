#include "Quorvel/editor/services/export/FilterOptionText.h"

#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"
#include "Quorvel/editor/services/export/ExportMediaFacts.h"
#include "shared/workspace/RGBAColor.h"

#include <algorithm>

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

QString checkedFilterColor(const QString &colour, const QString &field)
{
    // A colour text the canvas reads ("#F00", " #00FF00 ") is written as FFmpeg reads the same
    // colour, so the export draws what the canvas shows. Anything else ("#FF000080", "red@0.5")
    // goes to FFmpeg as written, for FFmpeg to read.
    if (const std::optional<QColor> read = Color::fromHex(colour)) {
        const auto twoDigits = [](int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); };
        return u'#' + twoDigits(read->red()) + twoDigits(read->green()) + twoDigits(read->blue());
    }
    const bool allowed = !colour.isEmpty() && std::all_of(colour.begin(), colour.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'#' || c == u'@'
               || c == u'.';
    });
    // "random" is a colour to FFmpeg, but a different one on every run: no export could be repeated.
    const QByteArray bytes = colour.toLatin1();
    if (!allowed || colour.section(u'@', 0, 0).compare(QLatin1String("random"), Qt::CaseInsensitive) == 0
        || !exportMediaProbing().readsColour(bytes)) {
        throw RGBAColorError(field.isEmpty() ? colour : QStringLiteral("%1 (%2)").arg(colour, field));
    }
    return colour;
}

} // namespace quorvel
