#pragma once

// The whole content of a workspace's chat threads file. Checks of content (the schema version,
// at least one thread, unique ids, an active id that names a thread) belong to the store, not to
// decoding: such documents still decode.

#include "platform/foundation/Coding.h"
#include "shared/protocol/FCPThreadRecords.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct FCPChatThreadsSidecar {
    static constexpr const char *codingTypeName = "FCPChatThreadsSidecar";
    qint64 schemaVersion = 1;
    std::optional<QUuid> activeThreadId;
    // Read from older files only; never written.
    QMap<QString, QUuid> activeThreadIdsByHarness;
    QList<FCPChatThreadRecord> threads;

    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.optional("activeThreadId", activeThreadId);
        if constexpr (C::decoding)
            c.optionalOr("activeThreadIdsByHarness", activeThreadIdsByHarness, {});
        c.required("threads", threads);
    }
    bool operator==(const FCPChatThreadsSidecar &) const = default;
};

} // namespace quorvel
