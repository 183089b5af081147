#include "Quorvel/editor/services/backend/DynamicJSON.h"

#include "platform/foundation/JsonCoding.h"

#include <limits>

namespace quorvel::DynamicJSON {

using nlohmann::json;
using coding::CodingContext;
using coding::CodingKey;
using coding::CodingPathScope;
using coding::DecodingError;

namespace {

// Whether the value is one JSON null, Boolean, number or string, read as that kind.
std::optional<DynamicJSONValue> scalar(const json &value)
{
    switch (value.type()) {
    case json::value_t::null: return DynamicJSONValue(DynamicJSONValue::Null{});
    case json::value_t::boolean: return DynamicJSONValue(value.get<bool>());
    case json::value_t::number_integer: return DynamicJSONValue(value.get<qint64>());
    case json::value_t::number_unsigned: {
        // Beyond the signed range the reader's integer fails and its double takes the number.
        const auto number = value.get<quint64>();
        if (number <= quint64(std::numeric_limits<qint64>::max()))
            return DynamicJSONValue(qint64(number));
        return DynamicJSONValue(double(number));
    }
    case json::value_t::number_float: return DynamicJSONValue(value.get<double>());
    case json::value_t::string: return DynamicJSONValue(QString::fromStdString(value.get<std::string>()));
    default: return std::nullopt;
    }
}

[[noreturn]] void unsupported(const CodingContext &context)
{
    throw DecodingError::dataCorrupted(context.path, QStringLiteral("Unsupported JSON value"));
}

} // namespace

// An element the strict reader refuses is left out of a loose list.
static std::optional<DynamicJSONValue> valueOrNothing(const json &value, CodingContext &context)
{
    try {
        return decodeValue(value, context);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

DynamicJSONValue decodeValue(const json &value, CodingContext &context)
{
    if (value.is_object())
        return decodeObject(value, context);
    if (value.is_array())
        return decodeArray(value, context);
    if (auto read = scalar(value))
        return *read;
    unsupported(context);
}

DynamicJSONObject decodeObject(const json &object, CodingContext &context)
{
    const json &checked = coding::detail::expectObject(object, context.path);
    DynamicJSONObject result;
    for (auto it = checked.begin(); it != checked.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        CodingPathScope scope(context, CodingKey::key(key));
        result[key] = decodeValue(it.value(), context);
    }
    return result;
}

DynamicJSONValue::List decodeArray(const json &array, CodingContext &context)
{
    const json &checked = coding::detail::expectArray(array, context.path);
    DynamicJSONValue::List result;
    result.reserve(checked.size());
    int position = 0;
    for (const json &element : checked) {
        CodingPathScope scope(context, CodingKey::index(position++));
        result.push_back(decodeValue(element, context));
    }
    return result;
}

DynamicJSONObject decodeLooseObject(const json &object, CodingContext &context)
{
    const json &checked = coding::detail::expectObject(object, context.path);
    DynamicJSONObject result;
    for (auto it = checked.begin(); it != checked.end(); ++it) {
        const json &value = it.value();
        if (value.is_null())
            continue;
        const QString key = QString::fromStdString(it.key());
        CodingPathScope scope(context, CodingKey::key(key));
        if (value.is_object()) {
            result[key] = decodeLooseObject(value, context);
        } else if (value.is_array()) {
            DynamicJSONValue::List list;
            int position = 0;
            for (const json &element : value) {
                CodingPathScope elementScope(context, CodingKey::index(position++));
                if (element.is_object())
                    list.push_back(decodeLooseObject(element, context));
                else if (auto read = valueOrNothing(element, context))
                    list.push_back(std::move(*read));
            }
            if (!list.empty())
                result[key] = std::move(list);
        } else if (auto read = scalar(value)) {
            result[key] = *read;
        }
    }
    return result;
}

DynamicJSONObject readFlatObject(const json &object, bool acceptStringLists)
{
    DynamicJSONObject result;
    if (!object.is_object())
        return result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const json &value = it.value();
        const QString key = QString::fromStdString(it.key());
        if (value.is_array()) {
            if (!acceptStringLists)
                continue;
            DynamicJSONValue::List strings;
            bool allStrings = true;
            for (const json &element : value) {
                if (!element.is_string()) {
                    allStrings = false;
                    break;
                }
                strings.push_back(QString::fromStdString(element.get<std::string>()));
            }
            if (allStrings)
                result[key] = std::move(strings);
            continue;
        }
        if (value.is_null() || value.is_object())
            continue;
        if (auto read = scalar(value))
            result[key] = *read;
    }
    return result;
}

json encodeValue(const DynamicJSONValue &value)
{
    return std::visit(
        [](const auto &v) -> json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>) {
                return v.toStdString();
            } else if constexpr (std::is_same_v<V, DynamicJSONValue::Null>) {
                return nullptr;
            } else if constexpr (std::is_same_v<V, DynamicJSONValue::List>) {
                json array = json::array();
                for (const DynamicJSONValue &element : v)
                    array.push_back(encodeValue(element));
                return array;
            } else if constexpr (std::is_same_v<V, DynamicJSONObject>) {
                return encodeObject(v);
            } else {
                return v; // qint64, double and bool keep their kind
            }
        },
        value.value);
}

json encodeObject(const DynamicJSONObject &object)
{
    json result = json::object();
    for (const auto &[key, value] : object)
        result[key.toStdString()] = encodeValue(value);
    return result;
}

} // namespace quorvel::DynamicJSON
