#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace quorvel {

// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" padding and no line breaks.
QString base64Text(const QByteArray &data);

// The strict reverse: a length that is a multiple of four, only alphabet characters,
// "=" only as the last one or two; line breaks, spaces, the URL alphabet or a missing
// padding give nothing. The empty text is empty data.
std::optional<QByteArray> parseBase64(QStringView text);
// The same for text held as UTF-8 (a JSON string), without making a QString of it first.
std::optional<QByteArray> parseBase64Utf8(std::string_view utf8);

} // namespace quorvel
