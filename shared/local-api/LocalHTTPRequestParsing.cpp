// The whole-buffer forms of request parsing, over the incremental parser the connections use.

#include "shared/local-api/LocalHTTPServerCore.h"

#include "shared/local-api/LocalHTTPRequestParser.h"

namespace quorvel {

std::optional<HTTPRequest> LocalHTTPServerCore::parseRequest(const QByteArray &buffer)
{
    LocalHTTPRequestParser parser;
    parser.append(buffer);
    LocalHTTPRequestParser::Progress progress = parser.advance();
    if (progress == LocalHTTPRequestParser::Progress::head)
        progress = parser.advance();
    if (progress != LocalHTTPRequestParser::Progress::complete)
        return std::nullopt;
    return parser.takeRequest();
}

std::optional<QByteArray> LocalHTTPServerCore::decodeChunkedBody(const QByteArray &buffer, qsizetype offset)
{
    ChunkedBodyDecoder decoder;
    qsizetype position = offset;
    if (decoder.decode(buffer, position) != ChunkedBodyDecoder::Status::complete)
        return std::nullopt;
    return decoder.takeBody();
}

QString LocalHTTPServerCore::statusText(int status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 202: return QStringLiteral("Accepted");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 404: return QStringLiteral("Not Found");
    case 409: return QStringLiteral("Conflict");
    case 411: return QStringLiteral("Length Required");
    case 413: return QStringLiteral("Content Too Large");
    case 422: return QStringLiteral("Unprocessable Entity");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    default: return QStringLiteral("Error");
    }
}

} // namespace quorvel
