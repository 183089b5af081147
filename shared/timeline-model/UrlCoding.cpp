/*
 * Reads and writes URLs as text, and throws on unusable text instead of handing on an invalid URL.
 */
#include "shared/timeline-model/UrlCoding.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel {

QString urlPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace quorvel

namespace quorvel::coding {

nlohmann::json Codec<UrlText>::encode(const UrlText &value, CodingContext &)
{
    return value.url.toString(QUrl::FullyEncoded).toStdString();
}

void Codec<UrlText>::decode(const nlohmann::json &value, UrlText &out, CodingContext &context)
{
    QString text;
    Codec<QString>::decode(value, text, context);
    // Strict mode rejects malformed text that QUrl's default tolerant mode would try to repair.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw DecodingError::dataCorrupted(context.path, QStringLiteral("Invalid URL string."));
    // Assigned only after the check, so a failed read leaves `out` as it was.
    out.url = url;
}

} // namespace quorvel::coding
