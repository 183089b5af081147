#pragma once

#include <QByteArray>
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

    template <class C>
    void code(C &c)
    {
        c.required("created", created);
        c.required("updated", updated);
    }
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

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("slug", slug);
        c.required("version", version);
        c.required("projectID", projectID);
        c.optional("parentID", parentID);
        c.required("directory", directory);
        c.required("title", title);
        c.required("time", time);
    }
};

struct OpenCodeMessageTime {
    qint64 created = 0;
    std::optional<qint64> completed;
    bool operator==(const OpenCodeMessageTime &) const = default;

    template <class C>
    void code(C &c)
    {
        c.required("created", created);
        c.optional("completed", completed);
    }
};

struct OpenCodeMessageInfo {
    QString id;
    QString role;
    std::optional<QString> sessionID;
    std::optional<OpenCodeMessageTime> time;
    std::optional<QString> providerID;
    std::optional<QString> modelID;
    bool operator==(const OpenCodeMessageInfo &) const = default;

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("role", role);
        c.optional("sessionID", sessionID);
        c.optional("time", time);
        c.optional("providerID", providerID);
        c.optional("modelID", modelID);
    }
};

struct OpenCodeMessagePart {
    QString type;
    std::optional<QString> text;
    bool operator==(const OpenCodeMessagePart &) const = default;

    template <class C>
    void code(C &c)
    {
        c.required("type", type);
        c.optional("text", text);
    }
};

struct OpenCodeMessageResponse {
    OpenCodeMessageInfo info;
    QList<OpenCodeMessagePart> parts;
    bool operator==(const OpenCodeMessageResponse &) const = default;

    template <class C>
    void code(C &c)
    {
        c.required("info", info);
        c.required("parts", parts);
    }
};

// The answer of the server's health route.
struct OpenCodeHealthResponse {
    bool healthy = false;
    QString version;
    bool operator==(const OpenCodeHealthResponse &) const = default;

    template <class C>
    void code(C &c)
    {
        c.required("healthy", healthy);
        c.required("version", version);
    }
};

// Decoders of the server's JSON bodies, compiled once in OpenCodeRecords.cpp. They throw
// coding::DecodingError on anything but the record's shape.
namespace OpenCodeWire {
OpenCodeHealthResponse decodeHealth(const QByteArray &body);
OpenCodeCreateSessionResponse decodeSession(const QByteArray &body);
QList<OpenCodeCreateSessionResponse> decodeSessions(const QByteArray &body);
QList<OpenCodeMessageResponse> decodeMessages(const QByteArray &body);
QByteArray encodeSession(const OpenCodeCreateSessionResponse &session);
QByteArray encodeMessages(const QList<OpenCodeMessageResponse> &messages);
} // namespace OpenCodeWire

} // namespace quorvel
