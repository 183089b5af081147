#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/MediaError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

struct ChunkDescribeResponse {
    QString result;
    std::optional<QString> model;
    std::optional<QString> requestId;

    bool operator==(const ChunkDescribeResponse &) const = default;
};

class VideoChunkDescribeError : public MediaError {
public:
    enum class Case {
        unsupportedMediaKind,
        unknownAudioExtension,
        chunkTooLarge,
        cannotReadChunk,
        invalidResponse,
        httpError,
        transport,
        missingAuthToken,
        insecureBackend,
    };

    static VideoChunkDescribeError unsupportedMediaKind(const QString &kind);
    static VideoChunkDescribeError unknownAudioExtension(const QString &extension);
    static VideoChunkDescribeError chunkTooLarge(int index, qint64 bytes, qint64 limit);
    static VideoChunkDescribeError cannotReadChunk(const QString &path, const QString &detail);
    static VideoChunkDescribeError invalidResponse(const QString &detail);
    static VideoChunkDescribeError httpError(int statusCode, const QString &bodySnippet);
    static VideoChunkDescribeError transport(const QString &detail);
    static VideoChunkDescribeError missingAuthToken();
    // The access token goes only to an https backend or one on this machine.
    static VideoChunkDescribeError insecureBackend(const QUrl &baseURL);

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }

private:
    VideoChunkDescribeError(Case errorCase, QString description, int statusCode = 0)
        : MediaError(std::move(description)), m_case(errorCase), m_statusCode(statusCode)
    {
    }
    Case m_case;
    int m_statusCode;
};

// Describes one media chunk; the backend client is the one real conformer.
class VideoChunkDescribing {
public:
    virtual ~VideoChunkDescribing() = default;
    virtual QCoro::Task<ChunkDescribeResponse> describeChunk(QString filePath, QString mediaKind, int chunkIndex,
                                                             double startSeconds, double endSeconds,
                                                             std::optional<QString> prompt) = 0;
};

// Sends one chunk inline (Base64 in a JSON body) to the backend's "lookat-qa/video-chunk" or
// "lookat-qa/audio-chunk" endpoint with the bearer token, and reads back its description.
class VideoChunkDescribeClient : public VideoChunkDescribing {
public:
    using TokenProvider = std::function<std::optional<QString>()>;

    struct Endpoint {
        QString path;
        QString payloadKey;
        QString mimeType;
    };

    static constexpr qint64 inlineByteLimit = 20 * 1024 * 1024;
    static constexpr int requestTimeoutMilliseconds = 60'000;
    // What the tool API's describe route and the semantic preflight give one chunk: a chunk of a
    // long video can take the describing service minutes.
    static constexpr int chunkOfAVideoTimeoutMilliseconds = 180'000;

    // A request that has not finished after requestTimeoutMs ends with an error.
    VideoChunkDescribeClient(QUrl baseURL, TokenProvider authTokenProvider,
                             int requestTimeoutMs = requestTimeoutMilliseconds);

    QCoro::Task<ChunkDescribeResponse> describeChunk(QString filePath, QString mediaKind, int chunkIndex,
                                                     double startSeconds, double endSeconds,
                                                     std::optional<QString> prompt) override;

    static Endpoint endpoint(const QString &mediaKind, const QString &filePath);
    // UTF-8 text trimmed and cut to 500 characters (then "…"); "<non-utf8 body>" otherwise.
    static QString bodySnippet(const QByteArray &body);
    // Whether a bearer token may travel to this address: https, or plain http to loopback.
    static bool mayCarryToken(const QUrl &url);
    static ChunkDescribeResponse parseResponse(const QByteArray &body);

private:
    QUrl m_baseURL;
    TokenProvider m_authTokenProvider;
    int m_requestTimeoutMs;
};

} // namespace quorvel
