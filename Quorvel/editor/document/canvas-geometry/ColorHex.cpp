#include "Quorvel/editor/document/canvas-geometry/ColorHex.h"

namespace quorvel::Color {

namespace {

int hexDigit(QChar character)
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<QColor> fromHex(const QString &text)
{
    QStringView digits = QStringView(text).trimmed();
    while (digits.startsWith(u'#'))
        digits = digits.mid(1);
    while (digits.endsWith(u'#'))
        digits.chop(1);
    const qsizetype count = digits.size();
    if (count != 3 && count != 6 && count != 8)
        return std::nullopt;
    int values[8] = {};
    for (qsizetype i = 0; i < count; ++i) {
        values[i] = hexDigit(digits[i]);
        if (values[i] < 0)
            return std::nullopt;
    }
    const auto component = [&](int index) {
        return count == 3 ? values[index] * 17 : values[2 * index] * 16 + values[2 * index + 1];
    };
    return QColor(component(0), component(1), component(2), count == 8 ? component(3) : 255);
}

} // namespace quorvel::Color
