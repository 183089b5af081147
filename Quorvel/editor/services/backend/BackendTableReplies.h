#pragma once

// The reply shapes of the backend's record tables; included by their clients' sources only.

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/JsonCoding.h"

#include <QMap>
#include <QString>

namespace quorvel::BackendHTTP {

// {"records": {key: record, ...}}
template <class Record>
struct LookupReply {
    QMap<QString, Record> records;
    template <class C> void code(C &c) { c.required("records", records); }
};

// {"record": record}
template <class Record>
struct UpsertReply {
    Record record;
    template <class C> void code(C &c) { c.required("record", record); }
};

template <class T>
T decodeReply(const QByteArray &body)
{
    return coding::decodeValue<T>(readReply(body));
}

} // namespace quorvel::BackendHTTP
