#include "final-cut-agent/intents/UserIDFromAccessToken.h"

#include "platform/foundation/TextUtilities.h"

#include <QByteArray>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace quorvel {

std::optional<QString> userIDFromAccessToken(const std::optional<QString> &accessToken)
{
    if (!accessToken)
        return std::nullopt;
    const QStringList parts = accessToken->trimmed().split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray middle = parts[1].toLatin1();
    middle.append(QByteArray((4 - middle.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(
        middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const nlohmann::json claims = nlohmann::json::parse((*decoded).toStdString(), nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    const auto subject = claims.find("sub");
    if (subject == claims.end() || !subject->is_string())
        return std::nullopt;
    const QString userID = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(subject->get<std::string>()));
    if (userID.isEmpty())
        return std::nullopt;
    return userID;
}

} // namespace quorvel
