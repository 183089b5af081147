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

std::optional<QByteArray> parseBase64(QStringView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.endsWith(u'='))
        padding = text.endsWith(u"==") ? 2 : 1;

    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    quint32 buffer = 0;
    int bits = 0;
    const qsizetype dataLength = text.size() - padding;
    for (qsizetype i = 0; i < dataLength; ++i) {
        const int value = sextet(text[i].unicode());
        if (value < 0)
            return std::nullopt;
        buffer = (buffer << 6) | quint32(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace quorvel
