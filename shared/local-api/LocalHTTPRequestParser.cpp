#include "shared/local-api/LocalHTTPRequestParser.h"

#include "platform/foundation/TextUtilities.h"

#include <QStringList>

#include <algorithm>

namespace quorvel {

namespace {

const QByteArray lineBreak = QByteArrayLiteral("\r\n");
const QByteArray headEnd = QByteArrayLiteral("\r\n\r\n");
// Consumed bytes of a chunked body are dropped once this many have gathered.
constexpr qsizetype dropConsumedAfterBytes = 64 * 1024;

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

// The length a request announces: 0 when it announces none or not a base-10 integer (an
// optional sign allowed); nothing for an integer too large to hold, which is refused rather
// than read as 0.
std::optional<qint64> announcedLength(const QString &text)
{
    const qsizetype start = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (start >= text.size())
        return 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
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

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The size of a chunk from its size line (without its line break): the text before any ";",
// trimmed, as hexadecimal; nothing when it is not one. The common all-ASCII line is read
// without building text; a line with other bytes must first be valid UTF-8.
std::optional<qint64> chunkSize(const QByteArray &line)
{
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        const auto text = Text::strictUtf8(line);
        if (!text)
            return std::nullopt;
        const QString sizeText = Text::trimmingWhitespaceAndNewlines(text->section(u';', 0, 0));
        return sizeText.isEmpty() ? std::nullopt : parseHexadecimal(sizeText);
    }
    qsizetype begin = 0;
    qsizetype end = line.indexOf(';');
    if (end < 0)
        end = line.size();
    while (begin < end && isAsciiSpace(line[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(line[end - 1]))
        --end;
    if (begin < end && line[begin] == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char c = line[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || value > (std::numeric_limits<qint64>::max() - digit) / 16)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

bool isChunked(const QMap<QString, QString> &headers)
{
    const auto found = headers.constFind(QStringLiteral("transfer-encoding"));
    return found != headers.constEnd() && found->toLower().contains(QStringLiteral("chunked"));
}

} // namespace

// --- Chunked bodies ----------------------------------------------------------------------------

ChunkedBodyDecoder::ChunkedBodyDecoder(qint64 maxBodyBytes)
    : m_maxBodyBytes(maxBodyBytes)
{
}

ChunkedBodyDecoder::Status ChunkedBodyDecoder::decode(const QByteArray &buffer, qsizetype &position)
{
    const auto finish = [this](Status status) {
        m_step = Step::finished;
        m_final = status;
        return status;
    };
    for (;;) {
        switch (m_step) {
        case Step::sizeLine: {
            const Status status = readSizeLine(buffer, position);
            if (status != Status::needMore)
                return finish(status);
            if (m_step == Step::sizeLine)
                return Status::needMore;
            break;
        }
        case Step::data: {
            const qsizetype available = buffer.size() - position;
            if (available <= 0)
                return Status::needMore;
            const qsizetype taken = qsizetype(std::min<qint64>(available, m_remaining));
            m_body.append(buffer.constData() + position, taken);
            position += taken;
            m_remaining -= taken;
            if (m_remaining == 0)
                m_step = Step::dataEnd;
            break;
        }
        case Step::dataEnd:
            if (buffer.size() - position < 2)
                return Status::needMore;
            if (buffer.mid(position, 2) != lineBreak)
                return finish(Status::malformed);
            position += 2;
            m_step = Step::sizeLine;
            break;
        case Step::lastChunk:
            // Complete once two more bytes are there; they and any trailer lines are not read.
            if (buffer.size() - position < 2)
                return Status::needMore;
            return finish(Status::complete);
        case Step::finished:
            return m_final;
        }
    }
}

ChunkedBodyDecoder::Status ChunkedBodyDecoder::readSizeLine(const QByteArray &buffer, qsizetype &position)
{
    // A line break may straddle the previous arrival; what was searched before is not searched
    // again, however long the line (its extensions are not limited in length).
    const qsizetype lineEnd = buffer.indexOf(lineBreak, position + std::max<qsizetype>(0, m_sizeLineSearched - 1));
    if (lineEnd < 0) {
        m_sizeLineSearched = buffer.size() - position;
        // The line's bytes are held until it ends: they count against the body's cap.
        return m_sizeLineSearched > m_maxBodyBytes - m_body.size() ? Status::tooLarge : Status::needMore;
    }
    m_sizeLineSearched = 0;
    const auto size = chunkSize(QByteArray::fromRawData(buffer.constData() + position, lineEnd - position));
    if (!size || *size < 0)
        return Status::malformed;
    if (*size > m_maxBodyBytes - m_body.size())
        return Status::tooLarge;
    position = lineEnd + 2;
    m_remaining = *size;
    m_step = *size == 0 ? Step::lastChunk : Step::data;
    return Status::needMore;
}

// --- Requests ----------------------------------------------------------------------------------

LocalHTTPRequestParser::LocalHTTPRequestParser()
    : LocalHTTPRequestParser(Limits{})
{
}

LocalHTTPRequestParser::LocalHTTPRequestParser(Limits limits)
    : m_limits(limits)
    , m_chunks(limits.maxBodyBytes)
{
}

QString LocalHTTPRequestParser::incompleteMessage()
{
    return QStringLiteral("Incomplete HTTP request.");
}

void LocalHTTPRequestParser::append(const QByteArray &bytes)
{
    if (m_step != Step::stalled && m_step != Step::complete && m_step != Step::refused)
        m_buffer.append(bytes);
}

LocalHTTPRequestParser::Progress LocalHTTPRequestParser::advance()
{
    switch (m_step) {
    case Step::head:
        return readHead();
    case Step::headReported:
        return startBody();
    case Step::lengthBody:
        if (m_buffer.size() < m_bodyLength)
            return Progress::needMore;
        m_buffer.truncate(qsizetype(m_bodyLength));
        m_body = std::move(m_buffer);
        m_buffer = QByteArray();
        m_step = Step::complete;
        return Progress::complete;
    case Step::chunkedBody:
        switch (m_chunks.decode(m_buffer, m_position)) {
        case ChunkedBodyDecoder::Status::needMore:
            dropConsumedBytes();
            return Progress::needMore;
        case ChunkedBodyDecoder::Status::malformed:
            return stall();
        case ChunkedBodyDecoder::Status::tooLarge:
            return refuse(413, QStringLiteral("Request body too large."));
        case ChunkedBodyDecoder::Status::complete:
            if (m_chunks.decodedBytes() > 0)
                m_body = m_chunks.takeBody();
            m_buffer.clear();
            m_step = Step::complete;
            return Progress::complete;
        }
        return Progress::needMore;
    case Step::stalled:
        return Progress::needMore;
    case Step::complete:
        return Progress::complete;
    case Step::refused:
        return Progress::refused;
    }
    return Progress::needMore;
}

LocalHTTPRequestParser::Progress LocalHTTPRequestParser::readHead()
{
    // The end of the header block may straddle the previous arrival.
    const qsizetype end = m_buffer.indexOf(headEnd, std::max<qsizetype>(0, m_position - 3));
    if (end < 0) {
        m_position = m_buffer.size();
        if (m_buffer.size() > m_limits.maxHeaderBytes)
            return refuse(413, QStringLiteral("Request headers too large."));
        return Progress::needMore;
    }
    const qsizetype bodyOffset = end + headEnd.size();
    if (bodyOffset > m_limits.maxHeaderBytes)
        return refuse(413, QStringLiteral("Request headers too large."));
    const auto text = Text::strictUtf8(m_buffer.left(end));
    if (!text)
        return stall();
    const QStringList lines = text->split(QStringLiteral("\r\n"));
    const QStringList pieces = requestLinePieces(lines.first());
    if (pieces.size() < 2)
        return stall();

    Head head{pieces[0], pieces[1], {}};
    const QString lengthHeader = QStringLiteral("content-length");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = Text::trimmingWhitespaceAndNewlines(lines[i].left(colon)).toLower();
        const QString value = Text::trimmingWhitespaceAndNewlines(lines[i].mid(colon + 1));
        // Two lengths that differ leave the body's end open to whichever a reader believes: the
        // request is refused before anything of its body is waited for.
        if (name == lengthHeader && head.headers.contains(name) && head.headers.value(name) != value)
            return refuse(400, QStringLiteral("Conflicting Content-Length headers."));
        head.headers.insert(name, value);
    }
    m_head = std::move(head);
    m_buffer.remove(0, bodyOffset);
    m_position = 0;
    m_step = Step::headReported;
    return Progress::head;
}

qint64 LocalHTTPRequestParser::bodyBytes() const
{
    if (m_step == Step::chunkedBody)
        return m_chunks.decodedBytes() + m_buffer.size();
    if (m_step == Step::complete && m_body)
        return std::max<qint64>(m_body->size(), m_bodyLength);
    return m_bodyLength;
}

LocalHTTPRequestParser::Progress LocalHTTPRequestParser::startBody()
{
    if (isChunked(m_head->headers)) {
        m_step = Step::chunkedBody;
        return advance();
    }
    const auto length = announcedLength(m_head->headers.value(QStringLiteral("content-length")));
    if (!length)
        return refuse(400, QStringLiteral("Invalid Content-Length."));
    if (*length > m_limits.maxBodyBytes)
        return refuse(413, QStringLiteral("Request body too large."));
    // A length below 1 gives no body; bytes after the header block are then ignored.
    if (*length < 1) {
        m_buffer.clear();
        m_step = Step::complete;
        return Progress::complete;
    }
    m_bodyLength = *length;
    m_step = Step::lengthBody;
    return advance();
}

LocalHTTPRequestParser::Progress LocalHTTPRequestParser::refuse(int status, const QString &message)
{
    m_refusal = {status, message};
    m_buffer.clear();
    m_step = Step::refused;
    return Progress::refused;
}

LocalHTTPRequestParser::Progress LocalHTTPRequestParser::stall()
{
    m_buffer.clear();
    m_position = 0;
    m_step = Step::stalled;
    return Progress::needMore;
}

void LocalHTTPRequestParser::dropConsumedBytes()
{
    if (m_position < dropConsumedAfterBytes)
        return;
    m_buffer.remove(0, m_position);
    m_position = 0;
}

HTTPRequest LocalHTTPRequestParser::takeHead()
{
    m_body.reset();
    m_buffer.clear();
    m_step = Step::complete;
    return takeRequest();
}

HTTPRequest LocalHTTPRequestParser::takeRequest()
{
    HTTPRequest request;
    if (!m_head)
        return request;
    request.method = m_head->method;
    request.headers = m_head->headers;
    request.body = std::move(m_body);
    const qsizetype question = m_head->target.indexOf(u'?');
    request.path = question < 0 ? m_head->target : m_head->target.left(question);
    if (question >= 0)
        request.queryString = m_head->target.mid(question + 1);
    return request;
}

} // namespace quorvel
