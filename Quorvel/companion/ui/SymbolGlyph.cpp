/*
 * Maps symbol names to single Unicode characters through a fixed table, with a bullet for names
 * not in it.
 */
#include "Quorvel/companion/ui/SymbolGlyph.h"

#include <QHash>

namespace quorvel {

QString symbolGlyph(const QString &symbolName)
{
    // Built on the first call and shared by later ones; the language makes that first
    // initialization thread-safe.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("plus"), QStringLiteral("+")},
        {QStringLiteral("xmark"), QStringLiteral("\u2715")},
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("circle"), QStringLiteral("\u25CB")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("\u2139")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("\u2716")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("photo.stack.fill"), QStringLiteral("\u25A3")},
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("\u223F")},
        {QStringLiteral("tray"), QStringLiteral("\u25AD")},
    };
    // The match is exact: "checkmark.circle.fill" has an entry, but "checkmark.circle" gets the
    // bullet.
    return glyphs.value(symbolName, QStringLiteral("\u2022"));
}

} // namespace quorvel
