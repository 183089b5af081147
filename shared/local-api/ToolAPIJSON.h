#pragma once

#include "shared/local-api/HTTPRequest.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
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

// What the document of the bytes would hold in memory, counted by a pass that makes nothing: a
// few bytes of text can stand for many values ("[[],[],...]"), each of which costs tens of bytes.
std::uint64_t parsedCost(const QByteArray &bytes);
// The parsed bodies of all requests held at once, in the whole process: as much as a server
// holds of the bodies themselves at once, so that parsing never makes a flood of bodies several
// times larger.
std::uint64_t parsedBodiesBudget();

// A body the server core refuses to parse.
struct Refusal {
    int status = 413;
    QString message;
};
// Parses the request's body into parsedBody (the server core's step, off its socket queue), its
// cost counted first and taken from the budget until the document is gone; refused in words
// when it could never fit (413) or does not fit now beside the others' (503).
std::optional<Refusal> prepare(HTTPRequest &request);
// The request body's document: the one prepare() parsed, else parsed now; a discarded value for
// no body or one that is not JSON within the limits.
std::shared_ptr<const nlohmann::json> document(const HTTPRequest &request);
// The request body's JSON object; an empty object for anything else.
nlohmann::json objectOrEmpty(const HTTPRequest &request);

} // namespace quorvel::ToolAPIJSON
