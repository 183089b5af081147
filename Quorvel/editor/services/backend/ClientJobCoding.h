#pragma once

// Field rules shared by the client job records' code() members; included by their sources only.

#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "platform/foundation/JsonCoding.h"

#include <QStringList>
#include <QUuid>

namespace quorvel::jobcoding {

// How a job reads its "request_payload": flat with or without lists of strings, loosely, or as
// one strict value of which only a non-empty object counts. An object that keeps no entry is
// an absent payload.
enum class PayloadRule { flatWithLists, flat, loose, value };

std::optional<DynamicJSONObject> readPayload(coding::JsonDecoder &c, PayloadRule rule);

template <class C>
void writePayload(C &c, const std::optional<DynamicJSONObject> &payload)
{
    if (payload)
        c.required("request_payload", DynamicJSON::encodeObject(*payload));
}

template <class C>
void codePayload(C &c, PayloadRule rule, std::optional<DynamicJSONObject> &payload)
{
    if constexpr (C::decoding)
        payload = readPayload(c, rule);
    else
        writePayload(c, payload);
}

// A list of strings that any failure (missing, null, not a list of strings) reads as empty;
// always written.
QStringList readLenientList(const coding::JsonDecoder &c, const char *key);

template <class C>
void codeLenientList(C &c, const char *key, QStringList &list)
{
    if constexpr (C::decoding)
        list = readLenientList(c, key);
    else
        c.required(key, list);
}

// A required string that must hold a UUID; anything else fails with "<key> must be a UUID string".
QUuid readUuidText(coding::JsonDecoder &c, const char *key);

template <class C>
void codeUuidText(C &c, const char *key, QUuid &id)
{
    if constexpr (C::decoding)
        id = readUuidText(c, key);
    else
        c.required(key, id);
}

} // namespace quorvel::jobcoding
