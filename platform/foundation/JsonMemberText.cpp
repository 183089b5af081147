#include "platform/foundation/JsonMemberText.h"

#include <nlohmann/json.hpp>

namespace quorvel::coding {

QString notTextDescription()
{
    return QStringLiteral("Expected to decode String but found another type instead.");
}

QString jsonText(const nlohmann::json &value, const CodingPath &path, const QString &mismatch)
{
    if (!value.is_string())
        throw DecodingError::typeMismatch(QStringLiteral("String"), path, mismatch);
    return QString::fromStdString(value.get_ref<const std::string &>());
}

QString requiredJsonText(const nlohmann::json &object, const char *key, const CodingPath &path, const QString &mismatch)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodingError::keyNotFound(QString::fromLatin1(key), path);
    CodingPath memberPath = path;
    memberPath.append(CodingKey::key(QString::fromLatin1(key)));
    return jsonText(*found, memberPath, mismatch);
}

} // namespace quorvel::coding
