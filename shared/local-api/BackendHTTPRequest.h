#pragma once

// One HTTP exchange with the hosted backend or the storage behind a signed URL, awaited from a
// coroutine on a thread with an event loop. Transport failures surface as FCPMediaError of the
// transport domain, so callers can tell a cancelled exchange from a failed one.

#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorvel::BackendHTTP {

inline constexpr const char *transportDomain = "URLTransport";
inline constexpr int cancelledCode = -999;
inline constexpr int badURLCode = -1000;
inline constexpr int timedOutCode = -1001;
inline constexpr int badServerResponseCode = -1011;
inline constexpr int transportFailureCode = -1004;

struct Reply {
    int status = 0;
    QByteArray body;
    QString contentType;
};

struct Exchange {
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
    // Streamed from disk instead of `body` when set, between bodyFileHead and bodyFileTail (a
    // multipart form's framing): a regular file of at most maxBodyFileBytes (negative: no cap),
    // never read whole. A file that is not one throws FileSystemError before anything is sent.
    std::optional<QString> bodyFilePath;
    // How long the exchange may fall silent (the transfer timeout).
    int timeoutSeconds = 60;
    // How long the whole exchange may take when set, however often bytes arrive: past it the
    // exchange ends with the timed-out error.
    std::optional<int> deadlineSeconds;
    QByteArray bodyFileHead;
    QByteArray bodyFileTail;
    qint64 maxBodyFileBytes = -1;
};

// Redirects are never followed: a redirect could carry a bearer token elsewhere. Throws
// FCPMediaError (transport domain) when no HTTP reply arrives, CancelledError when cancelled.
QCoro::Task<Reply> send(Exchange exchange, CancellationToken cancellation = {});

// `base` with `path` appended to its path, joined by exactly one slash.
QUrl appendingPath(const QUrl &base, const QString &path);

// Whether the error is a transport error with the cancelled code.
bool isCancelledTransportError(const std::exception &error);

// The body as UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<QString> utf8Body(const QByteArray &body);

} // namespace quorvel::BackendHTTP
