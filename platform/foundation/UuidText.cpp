/*
 * Converts UUIDs to and from their 36-character text and makes random ones. Parsing checks the
 * form itself before Qt converts the text, and generation fills 16 bytes, then overwrites the
 * version and variant bits.
 */
#include "platform/foundation/UuidText.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

namespace quorvel {

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString uuidTextLowercase(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

static bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The hyphens come after 8, 12, 16 and 20 digits, which with the earlier hyphens gives
        // these indexes.
        const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPosition ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // The nil UUID is a valid text too, so only the form check above decides.
    return uuid;
}

QUuid newIdentifier()
{
    thread_local QRandomGenerator generator = QRandomGenerator::securelySeeded();
    std::array<quint32, 4> words{};
    generator.fillRange(words.data(), qsizetype(words.size()));
    std::array<char, 16> bytes{};
    static_assert(sizeof(words) == sizeof(bytes));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // The version (4, random) and the variant (RFC 4122) in their bits.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace quorvel
