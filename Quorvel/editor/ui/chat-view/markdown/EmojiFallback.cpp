#include "Quorvel/editor/ui/chat-view/markdown/EmojiFallback.h"

#include <QFontDatabase>
#include <QHash>
#include <QList>
#include <QRawFont>

#include <algorithm>

namespace quorvel::EmojiFallback {

namespace {

bool isSequencePart(char32_t c)
{
    return c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// One raw font per installed family, made once: a character is looked up in each.
const QList<QRawFont> &installedFonts()
{
    static const QList<QRawFont> fonts = [] {
        QList<QRawFont> all;
        for (const QString &family : QFontDatabase::families()) {
            QFont font(family);
            font.setPixelSize(13);
            QRawFont raw = QRawFont::fromFont(font);
            if (raw.isValid())
                all.append(raw);
        }
        return all;
    }();
    return fonts;
}

bool isSpace(char32_t c) { return c == U' ' || c == U'\t'; }

} // namespace

bool isEmoji(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           (c >= 0x2300 && c <= 0x23FF) || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299 ||
           isSequencePart(c);
}

bool isDrawable(char32_t c)
{
    static QHash<char32_t, bool> known;
    if (const auto hit = known.constFind(c); hit != known.constEnd())
        return *hit;
    bool found = false;
    for (const QRawFont &font : installedFonts())
        if ((found = font.supportsCharacter(c)))
            break;
    known.insert(c, found);
    return found;
}

QString drawable(const QString &text)
{
    // Most text has no character at or above U+2300: nothing to look at.
    if (std::none_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() >= 0x2300; }))
        return text;
    const QList<uint> characters = text.toUcs4();
    QList<char32_t> kept;
    kept.reserve(characters.size());
    qsizetype i = 0;
    while (i < characters.size()) {
        const char32_t c = characters.at(i);
        if (!isEmoji(c) || isSequencePart(c) || isDrawable(c)) {
            kept.append(c);
            ++i;
            continue;
        }
        // The emoji and the rest of its sequence: selectors, skin tones, and what joiners join.
        ++i;
        while (i < characters.size() && isSequencePart(characters.at(i))) {
            const bool joins = characters.at(i) == 0x200D;
            ++i;
            if (joins && i < characters.size() && isEmoji(characters.at(i)))
                ++i;
        }
        // "✅ Done" reads "Done" and "a ✅ b" reads "a b": the space that set it apart goes too.
        if (i < characters.size() && isSpace(characters.at(i)) && (kept.isEmpty() || isSpace(kept.last()) || kept.last() == U'\n'))
            ++i;
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}

} // namespace quorvel::EmojiFallback
