/*
 * Cuts the token at its dots, decodes the middle part and takes one string out of the JSON object
 * inside. A step that fails ends in nullopt; the parser is told not to throw.
 */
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
    // URL-safe Base64 read by rewriting its two letters into the standard alphabet, so a part
    // written in the standard one decodes as well.
    QByteArray middle = parts[1].toLatin1().replace('-', '+').replace('_', '/');
    // Restores the padding that tokens usually leave out: 10 letters give 10 % 4 = 2 and so two
    // '=', while 12 give (4 - 0) % 4 = 0 and so none.
    middle.append(QByteArray((4 - middle.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::AbortOnBase64DecodingErrors);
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
