#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

// One client log event of the backend's log endpoints; keys equal to the field names, written in
// the fields' order, the two optional fields left out when absent.
struct BackendLogEvent {
    QString ts;
    QString level;
    QString tag;
    QString message;
    std::optional<QString> context;
    std::optional<QMap<QString, QString>> extra;

    template <class C>
    void code(C &c)
    {
        c.required("ts", ts);
        c.required("level", level);
        c.required("tag", tag);
        c.required("message", message);
        c.optional("context", context);
        c.optional("extra", extra);
    }
    bool operator==(const BackendLogEvent &) const = default;
};

// One client log upload, with the backend's snake_case keys in the fields' order.
struct BackendEmitLogRequest {
    QString appName;
    QString platform;
    QString buildVersion;
    bool releaseBuild = false;
    QString deviceId;
    QString sessionId;
    QList<BackendLogEvent> events;

    template <class C>
    void code(C &c)
    {
        c.required("app_name", appName);
        c.required("platform", platform);
        c.required("build_version", buildVersion);
        c.required("release_build", releaseBuild);
        c.required("device_id", deviceId);
        c.required("session_id", sessionId);
        c.required("events", events);
    }
    bool operator==(const BackendEmitLogRequest &) const = default;
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::BackendLogEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::BackendEmitLogRequest)
