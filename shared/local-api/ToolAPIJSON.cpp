#include "shared/local-api/ToolAPIJSON.h"

#include "platform/foundation/JsonCoding.h"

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

int maxDepth()
{
    return coding::DecodeLimits{}.maxDepth;
}

bool nestsTooDeep(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return (c == '{' || c == '[') && !coding::nestingWithin(bytes, maxDepth());
    }
    return false;
}

QString tooDeepMessage()
{
    return QStringLiteral("Request body is nested deeper than %1 levels.").arg(maxDepth());
}

nlohmann::json parse(const QByteArray &bytes)
{
    if (!coding::nestingWithin(bytes, maxDepth()))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

nlohmann::json objectOrEmpty(const std::optional<QByteArray> &body)
{
    if (!body)
        return nlohmann::json::object();
    nlohmann::json parsed = parse(*body);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

void prepare(HTTPRequest &request)
{
    if (request.body)
        request.parsedBody = std::make_shared<const nlohmann::json>(parse(*request.body));
}

std::shared_ptr<const nlohmann::json> document(const HTTPRequest &request)
{
    if (request.parsedBody)
        return request.parsedBody;
    return std::make_shared<const nlohmann::json>(request.body ? parse(*request.body)
                                                               : nlohmann::json(nlohmann::json::value_t::discarded));
}

nlohmann::json objectOrEmpty(const HTTPRequest &request)
{
    const std::shared_ptr<const nlohmann::json> parsed = document(request);
    return parsed->is_object() ? *parsed : nlohmann::json::object();
}

} // namespace quorvel::ToolAPIJSON
