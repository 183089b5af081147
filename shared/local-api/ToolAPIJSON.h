#pragma once

#include "shared/local-api/HTTPRequest.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace quorvel::ToolAPIJSON {

// {"error": message} as compact JSON.
QByteArray errorObject(const QString &message);
// The object as compact JSON, or "{}" when it cannot be serialised (text that is not UTF-8).
QByteArray compact(const nlohmann::json &object);

// The one nesting limit of every JSON document the tool API reads (request bodies, backend
// answers, tool output): the coding layer's limit for input from other processes. Copying and
// writing back a JSON value recurse once per level, so no value a route holds may be deeper.
int maxDepth();
// Whether the bytes are a JSON document (they open with "{" or "[") nested deeper than
// maxDepth(). The server core answers such a request body 400 before any route sees it.
bool nestsTooDeep(const QByteArray &bytes);
// "Request body is nested deeper than <maxDepth> levels."
QString tooDeepMessage();
// The document, or a discarded value (is_discarded()) when the bytes are not JSON or nest
// deeper than maxDepth(). The parser's own message is never kept: it quotes the input.
nlohmann::json parse(const QByteArray &bytes);
// The body's JSON object; an empty object for no body and for anything else.
nlohmann::json objectOrEmpty(const std::optional<QByteArray> &body);

// Parses the request's body into parsedBody (the server core's step, off its socket queue).
void prepare(HTTPRequest &request);
// The request body's document: the one prepare() parsed, else parsed now; a discarded value for
// no body or one that is not JSON within the limits.
std::shared_ptr<const nlohmann::json> document(const HTTPRequest &request);
// The request body's JSON object; an empty object for anything else.
nlohmann::json objectOrEmpty(const HTTPRequest &request);

} // namespace quorvel::ToolAPIJSON
