#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

// What a reader takes from a JSON document: the members and elements it names, nothing else.
// A file of any size streams through the parser and only what is taken is held.
struct JsonShape {
    enum class Kind {
        value,    // kept as it is when it is no object or array; an object or array becomes an empty one
        object,   // its named members, each by its own shape
        elements, // an array, each element by `element`
        count,    // an array kept as {"count": its length}; anything else but null becomes false
    };
    Kind kind = Kind::value;
    std::map<std::string, JsonShape> members;
    std::shared_ptr<JsonShape> element;

    static JsonShape value() { return {}; }
    static JsonShape count() { return {Kind::count, {}, {}}; }
    static JsonShape object(std::map<std::string, JsonShape> members) { return {Kind::object, std::move(members), {}}; }
    static JsonShape elements(JsonShape element)
    {
        return {Kind::elements, {}, std::make_shared<JsonShape>(std::move(element))};
    }
};

namespace PrunedJsonReader {

// The result of reading a document.
struct Result {
    enum class Status { read, unreadable, notJson };
    Status status = Status::unreadable;
    nlohmann::json document;
};

// Streams the file at `path` (opened and judged as BoundedFile opens it) through the parser,
// keeping what `shape` takes. `unreadable` when the file cannot be opened or read, `notJson` when
// it does not parse.
Result read(const QString &path, const JsonShape &shape);

} // namespace PrunedJsonReader

} // namespace quorvel
