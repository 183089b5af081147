#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

// One request read from a tool API connection.
struct HTTPRequest {
    // Exactly as sent; letter case is kept.
    QString method;
    // The request target up to its first "?", not percent-decoded.
    QString path;
    // Names lowercased; names and values trimmed. A later line with the same name wins.
    QMap<QString, QString> headers;
    // Never empty: an empty body is absent.
    std::optional<QByteArray> body;
    // The text after the first "?" of the target, not decoded; absent without a "?".
    std::optional<QString> queryString;

    std::optional<QString> header(const QString &lowercasedName) const
    {
        const auto found = headers.constFind(lowercasedName);
        if (found == headers.constEnd())
            return std::nullopt;
        return *found;
    }
};

} // namespace quorvel
