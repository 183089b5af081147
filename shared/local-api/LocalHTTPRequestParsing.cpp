// Parsing of the requests the tool API reads: the header block, length-delimited and chunked
// bodies. Every arrival of bytes parses the buffer again from its start; requests are small.

#include "shared/local-api/LocalHTTPServerCore.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

const QByteArray lineBreak = QByteArrayLiteral("\r\n");

// The request line in at most three pieces separated by runs of spaces; the third keeps any
// further spaces.
QStringList requestLinePieces(const QString &line)
{
    QStringList pieces;
    qsizetype position = 0;
    while (position < line.size() && pieces.size() < 2) {
        while (position < line.size() && line[position] == u' ')
            ++position;
        if (position >= line.size())
            break;
        const qsizetype end = line.indexOf(u' ', position);
        pieces.append(line.mid(position, end < 0 ? -1 : end - position));
        position = end < 0 ? line.size() : end;
    }
    while (position < line.size() && line[position] == u' ')
        ++position;
    if (position < line.size())
        pieces.append(line.mid(position));
    return pieces;
}

// A base-10 integer with an optional sign, as a whole; nothing for anything else or overflow.
std::optional<qint64> parseDecimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<qint64> parseHexadecimal(const QString &text)
{
    const qsizetype start = text.startsWith(u'+') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.mid(start).toLongLong(&ok, 16);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool isChunked(const QMap<QString, QString> &headers)
{
    const auto found = headers.constFind(QStringLiteral("transfer-encoding"));
    return found != headers.constEnd() && found->toLower().contains(QStringLiteral("chunked"));
}

} // namespace

std::optional<LocalHTTPServerCore::RequestHead> LocalHTTPServerCore::parseHead(const QByteArray &buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const auto text = Text::strictUtf8(buffer.left(headerEnd));
    if (!text)
        return std::nullopt;
    const QStringList lines = text->split(QStringLiteral("\r\n"));
    const QStringList pieces = requestLinePieces(lines.first());
    if (pieces.size() < 2)
        return std::nullopt;

    RequestHead head;
    head.method = pieces[0];
    head.target = pieces[1];
    head.bodyOffset = headerEnd + 4;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = Text::trimmingWhitespaceAndNewlines(lines[i].left(colon)).toLower();
        head.headers.insert(name, Text::trimmingWhitespaceAndNewlines(lines[i].mid(colon + 1)));
    }
    return head;
}

std::optional<HTTPRequest> LocalHTTPServerCore::parseRequest(const QByteArray &buffer)
{
    const auto head = parseHead(buffer);
    if (!head)
        return std::nullopt;

    HTTPRequest request;
    request.method = head->method;
    request.headers = head->headers;
    if (isChunked(head->headers)) {
        const auto body = decodeChunkedBody(buffer, head->bodyOffset);
        if (!body)
            return std::nullopt;
        if (!body->isEmpty())
            request.body = *body;
    } else {
        const qint64 length = parseDecimal(head->headers.value(QStringLiteral("content-length"))).value_or(0);
        if (buffer.size() - head->bodyOffset < length)
            return std::nullopt;
        if (length >= 1)
            request.body = buffer.mid(head->bodyOffset, length);
    }

    const qsizetype question = head->target.indexOf(u'?');
    request.path = question < 0 ? head->target : head->target.left(question);
    if (question >= 0)
        request.queryString = head->target.mid(question + 1);
    return request;
}

std::optional<QByteArray> LocalHTTPServerCore::decodeChunkedBody(const QByteArray &buffer, qsizetype offset)
{
    QByteArray result;
    qsizetype position = offset;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf(lineBreak, position);
        if (lineEnd < 0)
            return std::nullopt;
        const auto sizeLine = Text::strictUtf8(buffer.mid(position, lineEnd - position));
        if (!sizeLine)
            return std::nullopt;
        const QString sizeText = Text::trimmingWhitespaceAndNewlines(sizeLine->section(u';', 0, 0));
        if (sizeText.isEmpty())
            return std::nullopt;
        const auto size = parseHexadecimal(sizeText);
        if (!size || *size < 0)
            return std::nullopt;
        const qsizetype dataStart = lineEnd + 2;
        if (*size == 0) {
            if (buffer.size() - dataStart >= 2)
                return result;
            return std::nullopt;
        }
        if (*size > buffer.size() - dataStart - 2)
            return std::nullopt;
        result.append(buffer.constData() + dataStart, *size);
        if (buffer.mid(dataStart + *size, 2) != lineBreak)
            return std::nullopt;
        position = dataStart + *size + 2;
    }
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
