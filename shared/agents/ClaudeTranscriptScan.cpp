#include "shared/agents/ClaudeTranscriptScan.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Utf8Check.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <string>

namespace quorvel::ClaudeCodeSessionStore {

namespace {

using nlohmann::json;

constexpr qint64 pieceBytes = 1 * BoundedFile::mebibyte;

// The file's bytes in reading order, one piece held at a time; every piece is judged as UTF-8
// as it is read.
class ByteSource {
public:
    explicit ByteSource(const QString &path) : m_reader(path, pieceBytes) {}

    bool atEnd()
    {
        if (m_at < m_piece.size())
            return false;
        m_piece = m_reader.next();
        m_at = 0;
        m_utf8.feed(m_piece);
        return m_piece.isEmpty();
    }
    bool atLineEnd() { return atEnd() || m_piece[m_at] == '\n'; }
    // Passes over the rest of the line, up to its line feed or the end of the file.
    void skipToLineEnd()
    {
        while (!atEnd()) {
            const qsizetype feed = m_piece.indexOf('\n', m_at);
            if (feed >= 0) {
                m_at = feed;
                return;
            }
            m_at = m_piece.size();
        }
    }
    const char &current() const { return m_piece.data()[m_at]; }
    void advance() { ++m_at; }
    bool isUtf8() const { return m_utf8.valid(); }

private:
    BoundedFile::PieceReader m_reader;
    QByteArrayView m_piece;
    qsizetype m_at = 0;
    Utf8Check m_utf8;
};

// The bytes of the current line, up to its line feed (never past it) or the end of the file, as
// the JSON parser reads its input. A default iterator is the end of the line.
class LineIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    LineIterator() = default;
    explicit LineIterator(ByteSource *source) : m_source(source) {}

    reference operator*() const { return m_source->current(); }
    LineIterator &operator++()
    {
        m_source->advance();
        return *this;
    }
    bool operator==(const LineIterator &other) const { return atEnd() == other.atEnd(); }
    bool operator!=(const LineIterator &other) const { return !(*this == other); }

private:
    bool atEnd() const { return !m_source || m_source->atLineEnd(); }
    ByteSource *m_source = nullptr;
};

// Takes the summary's members from the parser's events as they come, keeping no other value:
// "type", "role", "isSidechain", "uuid" and "timestamp" of the line's object, "model" and
// "content" of its "message" object, and "type" and "text" of the content's blocks. Where a key is repeated the last one counts, as
// it does for a parsed document.
class SummaryEvents {
public:
    TranscriptLineSummary summary;
    bool isObject = false;

    bool null() { return value(Kind::other); }
    bool boolean(bool flag) { return value(flag ? Kind::trueValue : Kind::other); }
    bool number_integer(json::number_integer_t) { return value(Kind::other); }
    bool number_unsigned(json::number_unsigned_t) { return value(Kind::other); }
    bool number_float(json::number_float_t, const std::string &) { return value(Kind::other); }
    bool string(std::string &text) { return value(Kind::string, &text); }
    bool binary(json::binary_t &) { return value(Kind::other); }
    bool start_object(std::size_t)
    {
        if (!value(Kind::object))
            return false;
        ++m_depth;
        return true;
    }
    bool key(std::string &name)
    {
        if (m_depth == 1)
            m_lineKey = name;
        else if (m_depth == 2 && m_inMessage)
            m_messageKey = name;
        else if (m_depth == 4 && m_inBlock)
            m_blockKey = name;
        return true;
    }
    bool end_object()
    {
        if (m_depth == 4 && m_inBlock) {
            m_inBlock = false;
            if (m_blockType == "text" && m_blockText)
                m_blockParts.append(QString::fromStdString(*m_blockText));
        } else if (m_depth == 2) {
            m_inMessage = false;
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (!value(Kind::array))
            return false;
        ++m_depth;
        return true;
    }
    bool end_array()
    {
        if (m_depth == 3 && m_inContent) {
            m_inContent = false;
            // Only an array of objects gives parts.
            summary.textParts = m_allObjects ? m_blockParts : QList<QString>();
        }
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    enum class Kind { string, trueValue, object, array, other };

    static std::optional<QString> qtext(const std::optional<std::string> &text)
    {
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    }

    // A value begins at the current depth, the value of the member last keyed there.
    bool value(Kind kind, std::string *text = nullptr)
    {
        const auto textOrNothing = [&]() -> std::optional<std::string> {
            return kind == Kind::string ? std::optional<std::string>(std::move(*text)) : std::nullopt;
        };
        if (m_depth == 0) {
            // Anything but an object ends the line's parse at once.
            isObject = kind == Kind::object;
            return isObject;
        }
        if (m_depth == 1) {
            if (m_lineKey == "type") {
                summary.type = qtext(textOrNothing());
            } else if (m_lineKey == "role") {
                summary.role = qtext(textOrNothing());
            } else if (m_lineKey == "uuid") {
                summary.uuid = qtext(textOrNothing());
            } else if (m_lineKey == "isSidechain") {
                summary.isSidechain = kind == Kind::trueValue;
            } else if (m_lineKey == "timestamp") {
                summary.timestamp = qtext(textOrNothing());
            } else if (m_lineKey == "message") {
                summary.textParts.clear();
                summary.model.reset();
                m_inMessage = kind == Kind::object;
                m_messageKey.clear();
            }
        } else if (m_depth == 2 && m_inMessage && m_messageKey == "model") {
            summary.model = qtext(textOrNothing());
        } else if (m_depth == 2 && m_inMessage && m_messageKey == "content") {
            summary.textParts.clear();
            if (kind == Kind::string)
                summary.textParts.append(QString::fromStdString(*text));
            m_inContent = kind == Kind::array;
            m_allObjects = true;
            m_blockParts.clear();
        } else if (m_depth == 3 && m_inContent) {
            m_inBlock = kind == Kind::object;
            m_allObjects = m_allObjects && m_inBlock;
            m_blockKey.clear();
            m_blockType.reset();
            m_blockText.reset();
        } else if (m_depth == 4 && m_inBlock) {
            if (m_blockKey == "type")
                m_blockType = textOrNothing();
            else if (m_blockKey == "text")
                m_blockText = textOrNothing();
        }
        return true;
    }

    int m_depth = 0;
    std::string m_lineKey;
    std::string m_messageKey;
    std::string m_blockKey;
    bool m_inMessage = false;
    bool m_inContent = false;
    bool m_inBlock = false;
    bool m_allObjects = true;
    std::optional<std::string> m_blockType;
    std::optional<std::string> m_blockText;
    QList<QString> m_blockParts;
};

} // namespace

bool scanTranscript(const QString &path, const std::function<void(const TranscriptLineSummary &)> &line,
                    const std::function<void(int)> &notAnObject)
{
    ByteSource source(path);
    for (int number = 1;; ++number) {
        while (!source.atEnd() && source.current() == '\n')
            source.advance();
        if (source.atEnd())
            break;
        SummaryEvents events;
        const bool parsed = json::sax_parse(LineIterator(&source), LineIterator(), &events);
        if (parsed && events.isObject)
            line(events.summary);
        else if (notAnObject)
            notAnObject(number);
        // The rest of a line the parser gave up on.
        source.skipToLineEnd();
    }
    return source.isUtf8();
}

} // namespace quorvel::ClaudeCodeSessionStore
