/*
 * Sends one media chunk to a describe endpoint and returns the parsed answer. describeChunk first
 * settles what can fail cheaply: the route and MIME type from endpoint, whether the base URL may
 * carry the token, and the token itself. Only then is the file read, wrapped as base64 in a JSON
 * body and posted. The answer's status decides between parseResponse and an error holding a
 * snippet of the body. The failures told apart here are thrown as VideoChunkDescribeError, built
 * by one factory per case.
 */
#include "shared/media/VideoChunkDescribeClient.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/TextUtilities.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>


#include <nlohmann/json.hpp>

namespace quorvel {

VideoChunkDescribeError VideoChunkDescribeError::unsupportedMediaKind(const QString &kind)
{
    return VideoChunkDescribeError(
        Case::unsupportedMediaKind,
        QStringLiteral("Cannot describe chunk: unsupported media kind '%1' (expected 'video' or 'audio').").arg(kind));
}

VideoChunkDescribeError VideoChunkDescribeError::unknownAudioExtension(const QString &extension)
{
    return VideoChunkDescribeError(Case::unknownAudioExtension,
                                   QStringLiteral("Cannot describe audio chunk: unknown audio extension '%1'.").arg(extension));
}

VideoChunkDescribeError VideoChunkDescribeError::chunkTooLarge(int index, qint64 bytes, qint64 limit)
{
    return VideoChunkDescribeError(Case::chunkTooLarge,
                                   QStringLiteral("Chunk %1 is %2 bytes, over the %3-byte inline limit; refusing to send.")
                                       .arg(index)
                                       .arg(bytes)
                                       .arg(limit));
}

VideoChunkDescribeError VideoChunkDescribeError::cannotReadChunk(const QString &path, const QString &detail)
{
    return VideoChunkDescribeError(Case::cannotReadChunk,
                                   QStringLiteral("Could not read chunk file at %1: %2").arg(path, detail));
}

VideoChunkDescribeError VideoChunkDescribeError::invalidResponse(const QString &detail)
{
    return VideoChunkDescribeError(Case::invalidResponse,
                                   QStringLiteral("Describe endpoint returned an unexpected response: ") + detail);
}

VideoChunkDescribeError VideoChunkDescribeError::httpError(int statusCode, const QString &bodySnippet)
{
    return VideoChunkDescribeError(
        Case::httpError, QStringLiteral("Describe endpoint returned HTTP %1: %2").arg(statusCode).arg(bodySnippet),
        statusCode);
}

VideoChunkDescribeError VideoChunkDescribeError::transport(const QString &detail)
{
    return VideoChunkDescribeError(Case::transport, QStringLiteral("Describe endpoint request failed: ") + detail);
}

VideoChunkDescribeError VideoChunkDescribeError::missingAuthToken()
{
    return VideoChunkDescribeError(
        Case::missingAuthToken, QStringLiteral("Cannot describe chunk: no auth token available for the describe endpoint."));
}

VideoChunkDescribeError VideoChunkDescribeError::insecureBackend(const QUrl &baseURL)
{
    // The address is shown without its user info and query, as either can hold credentials.
    return VideoChunkDescribeError(Case::insecureBackend,
                                   QStringLiteral("Cannot describe chunk: refusing to send the access token to %1 "
                                                  "without https.")
                                       .arg(baseURL.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
}

VideoChunkDescribeClient::VideoChunkDescribeClient(QUrl baseURL, TokenProvider authTokenProvider, int requestTimeoutMs)
    : m_baseURL(std::move(baseURL)), m_authTokenProvider(std::move(authTokenProvider)), m_requestTimeoutMs(requestTimeoutMs)
{
}

VideoChunkDescribeClient::Endpoint VideoChunkDescribeClient::endpoint(const QString &mediaKind, const QString &filePath)
{
    const QString name = filePath.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name such as ".mp4" has no extension here. For video that leaves the default MIME type,
    // for audio it ends in unknownAudioExtension.
    const QString extension = dot <= 0 ? QString() : name.mid(dot + 1).toLower();
    if (mediaKind == u"video") {
        // Video falls back to this type for an extension it does not know, whereas audio has no
        // fallback and throws.
        QString mime = QStringLiteral("video/mp4");
        if (extension == u"mov" || extension == u"qt")
            mime = QStringLiteral("video/quicktime");
        else if (extension == u"webm")
            mime = QStringLiteral("video/webm");
        return {QStringLiteral("lookat-qa/video-chunk"), QStringLiteral("video_base64"), mime};
    }
    if (mediaKind == u"audio") {
        // The keys are in lower case to match the extension lowered above, so "a.M4A" finds "m4a".
        static const QHash<QString, QString> audioTypes = {
            {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},  {QStringLiteral("mp4"), QStringLiteral("audio/mp4")},
            {QStringLiteral("aac"), QStringLiteral("audio/aac")},  {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
            {QStringLiteral("wav"), QStringLiteral("audio/wav")},  {QStringLiteral("flac"), QStringLiteral("audio/flac")},
            {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        };
        const auto found = audioTypes.constFind(extension);
        if (found == audioTypes.constEnd())
            throw VideoChunkDescribeError::unknownAudioExtension(extension);
        return {QStringLiteral("lookat-qa/audio-chunk"), QStringLiteral("audio_base64"), *found};
    }
    throw VideoChunkDescribeError::unsupportedMediaKind(mediaKind);
}

QString VideoChunkDescribeClient::bodySnippet(const QByteArray &body)
{
    // Stateless makes a character cut off at the end of the body an error instead of a state kept
    // for a next call, so such a body is reported as not being UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return QStringLiteral("<non-utf8 body>");
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    // Characters as users see them: an emoji of several code points or an accented letter is
    // one, and the cut never falls inside it.
    if (trimmed.size() > 500 && Text::graphemeCount(trimmed) > 500)
        return Text::graphemePrefix(trimmed, 500) + QChar(0x2026);
    // Reached with 500 characters or fewer as users count them: 300 emoji of two UTF-16 units each
    // have a size of 600 and still come back whole.
    return trimmed;
}

// Decides whether the bearer token may be sent to this URL: over https to any host, over plain
// http only to the local machine, and over no other scheme.
bool VideoChunkDescribeClient::mayCarryToken(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress only parses literal addresses and looks up no names, so any host name other
    // than localhost gives a null address and is refused, even if it would resolve to loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ChunkDescribeResponse VideoChunkDescribeClient::parseResponse(const QByteArray &body)
{
    // The last argument turns parse exceptions off: a malformed or empty body comes back as a
    // discarded value and is reported as invalidResponse.
    const nlohmann::json document = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        throw VideoChunkDescribeError::invalidResponse(QStringLiteral("response body was not a JSON object"));
    // A missing key and a value that is not a string both give nothing. So a null "model" is
    // accepted, while a numeric "result" is an error; an empty string does count as a result.
    const auto text = [&document](const char *key) -> std::optional<QString> {
        const auto found = document.find(key);
        if (found == document.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    std::optional<QString> result = text("result");
    if (!result)
        throw VideoChunkDescribeError::invalidResponse(QStringLiteral("response JSON missing string 'result'"));
    return {*result, text("model"), text("request_id")};
}

QCoro::Task<ChunkDescribeResponse> VideoChunkDescribeClient::describeChunk(QString filePath, QString mediaKind,
                                                                           int chunkIndex, double startSeconds,
                                                                           double endSeconds, std::optional<QString> prompt)
{
    const Endpoint target = endpoint(mediaKind, filePath);
    if (!mayCarryToken(m_baseURL))
        throw VideoChunkDescribeError::insecureBackend(m_baseURL);
    // The provider is asked anew on each call, so a renewed token is picked up without a new
    // client. An unset provider counts as having no token.
    const std::optional<QString> token = m_authTokenProvider ? m_authTokenProvider() : std::nullopt;
    if (!token || token->isEmpty())
        throw VideoChunkDescribeError::missingAuthToken();

    // Nothing is awaited before the request is posted, so reading and encoding the chunk run on
    // the calling thread without a break.
    QByteArray bytes;
    try {
        // One byte past the limit is enough to know the chunk is too large.
        bytes = BoundedFile::read(filePath, inlineByteLimit);
    } catch (const FileSystemError &error) {
        // A chunk over the limit gets its own case. Its size is measured anew for the message,
        // because the failed read hands back no bytes to count.
        if (error.kind() == FileSystemError::Kind::tooLarge)
            throw VideoChunkDescribeError::chunkTooLarge(chunkIndex, QFileInfo(filePath).size(), inlineByteLimit);
        throw VideoChunkDescribeError::cannotReadChunk(filePath, error.description());
    }

    // Base64 makes the payload a third larger, 3 MiB becoming 4 MiB, and inlineByteLimit applies
    // to the raw file, not to this body. The payload's key depends on the media kind.
    nlohmann::json body = {
        {target.payloadKey.toStdString(), bytes.toBase64().toStdString()},
        {"mime_type", target.mimeType.toStdString()},
        {"chunk_index", chunkIndex},
        {"chunk_start_seconds", startSeconds},
        {"chunk_end_seconds", endSeconds},
    };
    // Without a prompt the key is left out altogether; an empty prompt is still sent.
    if (prompt)
        body["prompt"] = prompt->toStdString();
    // The body holds the chunk as base64 by now, so the raw bytes are let go before dump adds
    // another large copy.
    bytes.clear();
    std::string encoded;
    try {
        // dump throws when a string is not valid UTF-8.
        encoded = body.dump();
    } catch (const nlohmann::json::exception &error) {
        throw VideoChunkDescribeError::invalidResponse(QStringLiteral("failed to encode request body: ") +
                                                       QString::fromUtf8(error.what()));
    }

    QUrl url = m_baseURL;
    // The base URL may end with or without a slash: "/api" and "/api/" both lead to
    // "/api/lookat-qa/video-chunk", and an empty path becomes "/" first.
    QString basePath = url.path();
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + target.path);
    QNetworkRequest request(url);
    // The timeout runs while no bytes move, so a slow upload that keeps advancing is not cut off
    // by it.
    request.setTransferTimeout(m_requestTimeoutMs);
    // A redirect would carry the bearer token to wherever it points: it is reported instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token->toUtf8());

    // Declared before the reply so that it is destroyed after it. The manager is the reply's
    // parent and would otherwise delete an object that the unique_ptr still owns.
    QNetworkAccessManager session;
    std::unique_ptr<QNetworkReply> reply(session.post(request, QByteArray::fromStdString(encoded)));
    encoded.clear();
    // A reply that its transfer timeout ends finishes from inside Qt's own timer handling; the
    // reply and its manager die with this frame, so they must go only after that has returned.
    co_await ReplyFinished(reply.get(), ReplyFinished::Resume::fromTheEventLoop);
    // The status is looked at before the reply's error because Qt also sets an error for 4xx and
    // 5xx answers. Checking the error first would report those as transport failures and lose the
    // server's body.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw VideoChunkDescribeError::transport(reply->errorString());
        throw VideoChunkDescribeError::invalidResponse(QStringLiteral("response was not an HTTP response"));
    }
    const QByteArray answer = reply->readAll();
    const int code = status.toInt();
    // Redirects are not followed, so a 302 ends up here and is thrown as an HTTP error with that
    // code.
    if (code < 200 || code > 299)
        throw VideoChunkDescribeError::httpError(code, bodySnippet(answer));
    co_return parseResponse(answer);
}

} // namespace quorvel
