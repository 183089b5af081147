#pragma once

// Included only by the event reader's and mapping's sources (and their tests): it brings in
// nlohmann/json.hpp.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvel {

// One server-sent event of the OpenCode server after normalisation: the name the mapping
// dispatches on and its data.
struct OpenCodeNormalizedSSEEvent {
    QString type;
    nlohmann::json properties = nlohmann::json::object();
    QString rawType;
    std::optional<QString> syncName;
};

namespace OpenCodeSSE {

// A sync envelope ("type":"sync") becomes the event its "name" names; any other payload is
// read as {type, properties}. Nothing without a string "type".
std::optional<OpenCodeNormalizedSSEEvent> normalizeSSEEvent(const nlohmann::json &payload);
// "message.part.delta.3" -> "message.part.delta": a trailing numeric component is a sequence.
std::optional<QString> normalizedSyncEventName(const std::optional<QString> &name);
// The value written compactly, cut to `limit` characters followed by "...".
QString jsonPreview(const nlohmann::json &value, int limit);
// An object's keys, sorted, joined by ", ".
QString sortedKeys(const nlohmann::json &object);
// User-perceived characters (grapheme clusters).
qint64 characterCount(const QString &text);

// Member `key` of an object when it is a JSON string.
std::optional<QString> stringMember(const nlohmann::json &object, const char *key);
// The first of the keys found as a string.
std::optional<QString> firstString(const nlohmann::json &object, std::initializer_list<const char *> keys);
// Member `key` when it is an object, else null.
const nlohmann::json *objectMember(const nlohmann::json &object, const char *key);

// The words an error object of the server carries for its user: "data"."message" (the server's
// own shape, {"name", "data": {"message", ...}}), else "message"; nothing for other values.
std::optional<QString> errorMessageText(const nlohmann::json &error);
// An error object without words of its own, readable: its "name" followed by the plain members
// of its "data" ("ProviderModelNotFoundError (modelID: x, providerID: y)"); nothing without a name.
std::optional<QString> errorSummary(const nlohmann::json &error);

} // namespace OpenCodeSSE

} // namespace quorvel
