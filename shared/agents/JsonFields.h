#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Typed reads of optional fields of outside JSON (agent output, transcripts): a missing key or
// a value of another type reads as absent, never as an error.
namespace quorvel::JsonFields {

inline const nlohmann::json *member(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline std::optional<QString> string(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

inline const nlohmann::json *object(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

inline const nlohmann::json *array(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

// An array whose elements are all objects; anything else reads as absent.
inline const nlohmann::json *objectArray(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = array(object, key);
    if (!value)
        return nullptr;
    for (const nlohmann::json &element : *value) {
        if (!element.is_object())
            return nullptr;
    }
    return value;
}

// An integer (not a fraction); 0 otherwise.
inline qint64 integerOrZero(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    if (!value)
        return 0;
    if (value->is_number_unsigned())
        return static_cast<qint64>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return 0;
}

inline bool isTrue(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The "type" string of a block or line, "unknown" when missing or not a string.
inline QString typeOf(const nlohmann::json &object)
{
    return string(object, "type").value_or(QStringLiteral("unknown"));
}

// Parses one line as a JSON object; absent for anything else (invalid JSON, arrays, values).
inline std::optional<nlohmann::json> parseObject(const QString &line)
{
    nlohmann::json parsed = nlohmann::json::parse(line.toUtf8().toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

inline QString compactText(const nlohmann::json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace quorvel::JsonFields
