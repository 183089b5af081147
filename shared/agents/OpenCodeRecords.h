#pragma once

#include <QList>
#include <QString>

#include <optional>

// The session and message records of the OpenCode server, which every agent backend answers its
// session queries with, so the chat store treats all backends alike. Times are whole
// milliseconds since 1970.
namespace quorvel {

struct OpenCodeSessionTime {
    qint64 created = 0;
    qint64 updated = 0;
    bool operator==(const OpenCodeSessionTime &) const = default;
};

struct OpenCodeCreateSessionResponse {
    QString id;
    QString slug;
    QString version;
    QString projectID;
    std::optional<QString> parentID;
    QString directory;
    QString title;
    OpenCodeSessionTime time;
    bool operator==(const OpenCodeCreateSessionResponse &) const = default;
};

struct OpenCodeMessageTime {
    qint64 created = 0;
    std::optional<qint64> completed;
    bool operator==(const OpenCodeMessageTime &) const = default;
};

struct OpenCodeMessageInfo {
    QString id;
    QString role;
    std::optional<QString> sessionID;
    std::optional<OpenCodeMessageTime> time;
    std::optional<QString> providerID;
    std::optional<QString> modelID;
    bool operator==(const OpenCodeMessageInfo &) const = default;
};

struct OpenCodeMessagePart {
    QString type;
    std::optional<QString> text;
    bool operator==(const OpenCodeMessagePart &) const = default;
};

struct OpenCodeMessageResponse {
    OpenCodeMessageInfo info;
    QList<OpenCodeMessagePart> parts;
    bool operator==(const OpenCodeMessageResponse &) const = default;
};

} // namespace quorvel
