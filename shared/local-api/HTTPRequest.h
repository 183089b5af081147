#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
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
    // The body as a JSON document, parsed by the server core off the queue that reads sockets
    // (a discarded value when the body is not JSON within the limits); absent for a request
    // without a body or one built elsewhere. Read it through ToolAPIJSON::document().
    std::shared_ptr<const nlohmann::json> parsedBody;

    std::optional<QString> header(const QString &lowercasedName) const
    {
        const auto found = headers.constFind(lowercasedName);
        if (found == headers.constEnd())
            return std::nullopt;
        return *found;
    }
};

} // namespace quorvel
