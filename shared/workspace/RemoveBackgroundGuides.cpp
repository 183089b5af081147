/*
 * Gives the background-removal modes their display texts and converts a guide point to and from
 * JSON. Encode and decode use the same three keys, so a key changed in one must change in the
 * other.
 */
#include "shared/workspace/RemoveBackgroundGuides.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel {

QString toRaw(RemoveBackgroundMode mode)
{
    return mode == RemoveBackgroundMode::allForeground ? QStringLiteral("All Foreground") : QStringLiteral("Guided");
}

QList<RemoveBackgroundMode> allRemoveBackgroundModes()
{
    return {RemoveBackgroundMode::allForeground, RemoveBackgroundMode::guided};
}

} // namespace quorvel

namespace quorvel::coding {

nlohmann::json Codec<RemoveBGGuidePoint>::encode(const RemoveBGGuidePoint &point, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("id", point.id);
    c.required("normalizedPosition", QList<double>{point.normalizedPosition.x(), point.normalizedPosition.y()});
    c.required("isPositive", point.isPositive);
    return object;
}

void Codec<RemoveBGGuidePoint>::decode(const nlohmann::json &value, RemoveBGGuidePoint &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    // The point is filled in a local and assigned to `out` last, so a decode that throws partway
    // leaves the caller's value as it was.
    RemoveBGGuidePoint point;
    c.required("id", point.id);
    QList<double> position;
    c.required("normalizedPosition", position);
    // The indexing below needs exactly two numbers; an array of one or three is reported against
    // this key.
    if (position.size() != 2)
        c.failAt("normalizedPosition", QStringLiteral("Expected a point of two numbers."));
    point.normalizedPosition = QPointF(position[0], position[1]);
    c.required("isPositive", point.isPositive);
    out = point;
}

} // namespace quorvel::coding
