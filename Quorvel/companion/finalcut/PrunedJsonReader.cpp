/*
 * Streams a JSON file through nlohmann's event parser and builds a document of only the parts that
 * a JsonShape names. PieceBuffer feeds the parser one piece of the file at a time, and
 * PrunedBuilder receives its events, keeping a stack of the containers being filled and a depth
 * counter for those being skipped. read() joins the two and turns their outcome into a status.
 */
#include "Quorvel/companion/finalcut/PrunedJsonReader.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <istream>
#include <streambuf>
#include <vector>

namespace quorvel::PrunedJsonReader {

namespace {

using json = nlohmann::json;

constexpr qint64 kPieceBytes = BoundedFile::mebibyte;

// The file's pieces as a stream for the parser, one piece held at a time.
class PieceBuffer : public std::streambuf {
public:
    explicit PieceBuffer(BoundedFile::PieceReader &reader) : m_reader(reader) {}

protected:
    // Runs when the current piece is used up, and an empty piece ends the stream. The get area
    // points straight into the reader's piece, so that memory must stay valid until the next call.
    int_type underflow() override
    {
        const QByteArrayView piece = m_reader.next();
        if (piece.isEmpty())
            return traits_type::eof();
        char *begin = const_cast<char *>(piece.data());
        setg(begin, begin, begin + piece.size());
        // The conversion keeps a 0xFF byte from being mistaken for the end of the stream.
        return traits_type::to_int_type(*gptr());
    }

private:
    BoundedFile::PieceReader &m_reader;
};

// Builds the document the shape takes as the parser reports the file's values.
class PrunedBuilder {
public:
    explicit PrunedBuilder(const JsonShape &shape) : m_rootShape(shape) {}

    json document;

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const std::string &) { return scalar(value); }
    bool string(std::string &value) { return scalar(std::move(value)); }
    bool binary(json::binary_t &) { return scalar(nullptr); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string &name)
    {
        if (m_skipping > 0)
            return true;
        Frame &top = m_stack.back();
        const auto it = top.shape->members.find(name);
        // Null marks a member the shape does not name, and slot() then drops its value. The
        // pointer leads into the caller's shape, which must outlive the builder.
        top.nextShape = it != top.shape->members.end() ? &it->second : nullptr;
        top.key = std::move(name);
        return true;
    }

    // Returning false stops the parse, which read() reports as notJson.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    struct Frame {
        // Points into the document. It stays valid because a parent gains no further element or
        // member until the frames above it are closed.
        json *node = nullptr;
        const JsonShape *shape = nullptr; // an object's own shape, or an array's element shape
        const JsonShape *nextShape = nullptr;
        std::string key;
        bool counting = false;
        json::number_unsigned_t count = 0;
    };

    // Where the next value goes and by which shape; nothing when it is not taken.
    std::pair<json *, const JsonShape *> slot()
    {
        if (m_stack.empty())
            return {&document, &m_rootShape};
        Frame &top = m_stack.back();
        if (top.counting) {
            // Elements are counted and dropped. For [[1,2],3] the inner array adds one and is
            // skipped, then 3 adds one, so close() stores {"count": 2}.
            ++top.count;
            return {nullptr, nullptr};
        }
        if (top.node->is_object()) {
            if (!top.nextShape)
                return {nullptr, nullptr};
            // A repeated key reaches the same entry, so its last value replaces the earlier one.
            return {&(*top.node)[top.key], top.nextShape};
        }
        top.node->push_back(nullptr);
        return {&top.node->back(), top.shape};
    }

    // A scalar is stored even where the shape wants an object or elements, so users of the
    // document must still check types. Under count, null stays null and other scalars become
    // false.
    bool scalar(json value)
    {
        if (m_skipping > 0)
            return true;
        const auto [target, shape] = slot();
        if (!target)
            return true;
        const bool isNull = value.is_null();
        *target = shape->kind == JsonShape::Kind::count && !isNull ? json(false) : std::move(value);
        return true;
    }

    bool open(bool isObject)
    {
        if (m_skipping > 0) {
            // Only depth matters in here: for {"a":[1]} not taken, the counter goes 1, 2, 1, 0 and
            // no frame is pushed or popped.
            ++m_skipping;
            return true;
        }
        const auto [target, shape] = slot();
        const bool takesContents = target && ((shape->kind == JsonShape::Kind::object && isObject) ||
                                              (shape->kind != JsonShape::Kind::object &&
                                               shape->kind != JsonShape::Kind::value && !isObject));
        if (!takesContents) {
            // Not taken, or taken only for its kind: an empty one, or false where a count was wanted.
            if (target)
                *target = shape->kind == JsonShape::Kind::count ? json(false)
                          : isObject                             ? json::object()
                                                                 : json::array();
            m_skipping = 1;
            return true;
        }
        *target = isObject ? json::object() : json::array();
        Frame frame;
        frame.node = target;
        // A frame for elements carries the shape of its elements, which slot() gives to each of
        // them; an object's frame keeps its own shape for looking up keys.
        frame.shape = shape->kind == JsonShape::Kind::elements ? shape->element.get() : shape;
        frame.counting = shape->kind == JsonShape::Kind::count;
        m_stack.push_back(std::move(frame));
        return true;
    }

    bool close()
    {
        if (m_skipping > 0) {
            --m_skipping;
            return true;
        }
        Frame &top = m_stack.back();
        if (top.counting)
            *top.node = json{{"count", top.count}};
        m_stack.pop_back();
        return true;
    }

    const JsonShape &m_rootShape;
    std::vector<Frame> m_stack;
    int m_skipping = 0; // depth inside a container that is not taken
};

} // namespace

Result read(const QString &path, const JsonShape &shape)
{
    Result result;
    try {
        BoundedFile::PieceReader reader(path, kPieceBytes);
        PieceBuffer buffer(reader);
        std::istream stream(&buffer);
        PrunedBuilder builder(shape);
        const bool parsed = json::sax_parse(stream, &builder);
        // An empty file or text after the document's end also fails here. The partly built
        // document is dropped with the builder, so the result holds a document only with the
        // status read.
        if (!parsed) {
            result.status = Result::Status::notJson;
            return result;
        }
        result.status = Result::Status::read;
        result.document = std::move(builder.document);
    } catch (const FileSystemError &) {
        result.status = Result::Status::unreadable;
    }
    return result;
}

} // namespace quorvel::PrunedJsonReader
