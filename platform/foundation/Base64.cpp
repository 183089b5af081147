#include "platform/foundation/Base64.h"

namespace quorvel {

QString base64Text(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64Encoding));
}

static int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

static char16_t unit(char16_t c)
{
    return c;
}

// A byte of UTF-8: one of 0x80 or above, part of a character outside the alphabet, stays
// outside it, so UTF-8 and UTF-16 text read alike.
static char16_t unit(char c)
{
    return char16_t(static_cast<unsigned char>(c));
}

template <class Unit>
static std::optional<QByteArray> parsedBase64(const Unit *text, qsizetype size)
{
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == '=')
        padding = size > 1 && text[size - 2] == '=' ? 2 : 1;

    // Six bits a character: the bytes are written in place (a call per byte is most of the
    // work for the megabytes a frame can carry).
    const qsizetype dataLength = size - padding;
    QByteArray out(dataLength / 4 * 3 + dataLength % 4 * 3 / 4, Qt::Uninitialized);
    char *written = out.data();
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataLength; ++i) {
        const int value = sextet(unit(text[i]));
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6) | quint32(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *written++ = char((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::optional<QByteArray> parseBase64(QStringView text)
{
    return parsedBase64(text.utf16(), text.size());
}

std::optional<QByteArray> parseBase64Utf8(std::string_view utf8)
{
    return parsedBase64(utf8.data(), qsizetype(utf8.size()));
}

} // namespace quorvel
