/*
 * Converts between QVariant and nlohmann::json by switching on the runtime type. toJson() tries
 * scalar() first and recurses only into lists and maps, while fromJson() recurses with a depth
 * budget that shrinks by one per container. A round trip keeps values but not always their exact
 * integer type.
 */
#include "shared/config/VariantJson.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace quorvel::VariantJson {

std::optional<nlohmann::json> scalar(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Only values above 9223372036854775807 stay unsigned. A quint64 of 5 is stored as a
        // signed integer and comes back from fromJson() as a qint64.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return value.toULongLong();
        return value.toLongLong();
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

nlohmann::json toJson(const QVariant &value)
{
    if (auto simple = scalar(value))
        return std::move(*simple);
    if (value.typeId() == QMetaType::QVariantList) {
        // Starting from an explicit array makes an empty list come out as [] and not as null;
        // object() below does the same for an empty map.
        nlohmann::json list = nlohmann::json::array();
        for (const QVariant &element : value.toList())
            list.push_back(toJson(element));
        return list;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        nlohmann::json map = nlohmann::json::object();
        // toMap() returns by value, so both iterators must come from this one copy.
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map[it.key().toStdString()] = toJson(it.value());
        return map;
    }
    return nullptr;
}

QVariant fromJson(const nlohmann::json &value, int maxDepth)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::string:
        return QString::fromStdString(value.get<std::string>());
    case Type::boolean:
        return value.get<bool>();
    case Type::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case Type::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case Type::number_float:
        return value.get<double>();
    case Type::array: {
        // With maxDepth 1, [1, [2]] keeps the outer list and the 1, but the inner list arrives
        // with 0 left and becomes an invalid QVariant. Scalars are not limited.
        if (maxDepth <= 0)
            return {};
        QVariantList list;
        for (const auto &element : value)
            list.append(fromJson(element, maxDepth - 1));
        return list;
    }
    case Type::object: {
        if (maxDepth <= 0)
            return {};
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value(), maxDepth - 1));
        return map;
    }
    default:
        return {};
    }
}

} // namespace quorvel::VariantJson
