#include "shared/local-api/ToolAPIJSON.h"

#include <nlohmann/json.hpp>

namespace quorvel::ToolAPIJSON {

QByteArray errorObject(const QString &message)
{
    const nlohmann::json object = {{"error", message.toStdString()}};
    return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QByteArray compact(const nlohmann::json &object)
{
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const nlohmann::json::exception &) {
        return QByteArrayLiteral("{}");
    }
}

} // namespace quorvel::ToolAPIJSON
