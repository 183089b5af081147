#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace quorvel {

namespace coding {
struct CodingContext;
}

// One untyped JSON value as the backend's free-form objects carry it. Integers and doubles stay
// apart (a number written without fraction or exponent is an integer), and a kept JSON null is
// its own kind.
struct DynamicJSONValue {
    struct Null {
        bool operator==(const Null &) const = default;
    };
    using List = std::vector<DynamicJSONValue>;
    using Object = std::map<QString, DynamicJSONValue>;

    std::variant<QString, qint64, double, bool, Null, List, Object> value;

    DynamicJSONValue() : value(Null{}) {}
    DynamicJSONValue(QString text) : value(std::move(text)) {}
    DynamicJSONValue(const char *text) : value(QString::fromUtf8(text)) {}
    DynamicJSONValue(qint64 number) : value(number) {}
    DynamicJSONValue(int number) : value(qint64(number)) {}
    DynamicJSONValue(double number) : value(number) {}
    DynamicJSONValue(bool flag) : value(flag) {}
    DynamicJSONValue(Null null) : value(null) {}
    DynamicJSONValue(List list) : value(std::move(list)) {}
    DynamicJSONValue(Object object) : value(std::move(object)) {}

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T &as() const { return std::get<T>(value); }

    bool operator==(const DynamicJSONValue &) const = default;
};

// A free-form JSON object: unique keys, no order of its own.
using DynamicJSONObject = DynamicJSONValue::Object;

// The key of a container that reads or writes a free-form object: made from any text, or from
// an array position (whose text is then its decimal digits).
struct DynamicCodingKey {
    QString stringValue;
    std::optional<int> intValue;

    static DynamicCodingKey fromString(const QString &text) { return {text, std::nullopt}; }
    static DynamicCodingKey fromInt(int position) { return {QString::number(position), position}; }
};

// The readers and writers of free-form values. Every reader works on an already parsed JSON
// value, so the size and depth caps of the parse (readJson) bound their recursion. Errors are the
// coding layer's DecodingError, with the context's coding path.
namespace DynamicJSON {

// Objects and arrays recursively, nulls kept; a value of no supported kind fails with
// "Unsupported JSON value".
DynamicJSONValue decodeValue(const nlohmann::json &value, coding::CodingContext &context);
DynamicJSONObject decodeObject(const nlohmann::json &object, coding::CodingContext &context);
DynamicJSONValue::List decodeArray(const nlohmann::json &array, coding::CodingContext &context);

// Leaves out nulls, empty lists and scalars that do not convert; nested objects are read loosely
// and kept even when empty.
DynamicJSONObject decodeLooseObject(const nlohmann::json &object, coding::CodingContext &context);

// Keeps strings, Booleans, integers and doubles (and lists of strings when accepted); every
// other entry is left out. Never fails on an entry's value.
DynamicJSONObject readFlatObject(const nlohmann::json &object, bool acceptStringLists);

nlohmann::json encodeObject(const DynamicJSONObject &object);
nlohmann::json encodeValue(const DynamicJSONValue &value);

} // namespace DynamicJSON

} // namespace quorvel
