/*
 * Encodes the dragged assets as one JSON document, offers it under three MIME types and reads it
 * back from whatever a drag carries. Writing and reading walk the same type list, so a type added
 * there is both offered and tried. One pair of templates names the JSON keys for both directions.
 */
#include "Quorvel/editor/ui/timeline/AssetDragPayload.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"
#include "shared/process/LoggingService.h"

#include <QMimeData>

#include <utility>

namespace quorvel {

template <class C> void AssetDragPayload::Item::code(C &c)
{
    c.required("assetKey", assetKey);
    c.required("assetType", assetType);
}

template <class C> void AssetDragPayload::code(C &c)
{
    c.required("items", items);
}

const QStringList &AssetDragPayload::readableTypes()
{
    static const QStringList types{pasteboardType, jsonType, dataType};
    return types;
}

QByteArray AssetDragPayload::encoded() const
{
    return coding::encodeJson(*this, coding::JsonStyle::wire);
}

std::optional<AssetDragPayload> AssetDragPayload::decode(const QByteArray &bytes)
{
    // Other members are ignored however they nest, within the depth every document here is read to.
    const coding::DecodeLimits limits{maximumBytes, coding::DecodeLimits{}.maxDepth};
    // A decoding failure arrives as an exception and becomes an empty result here, so a drag with
    // foreign content does not throw into the caller's event handling.
    try {
        return coding::decodeJson<AssetDragPayload>(bytes, limits);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void AssetDragPayload::writeTo(QMimeData &mime) const
{
    const QByteArray bytes = encoded();
    for (const QString &type : readableTypes())
        mime.setData(type, bytes);
}

std::optional<QList<AssetDragPayload::Item>> AssetDragPayload::read(const QMimeData &mime)
{
    for (const QString &type : readableTypes()) {
        if (!mime.hasFormat(type))
            continue;
        const QByteArray bytes = mime.data(type);
        if (bytes.size() > maximumBytes) {
            // Said once for a payload of a size: a drag is read again at every move.
            static qsizetype lastRefused = 0;
            if (std::exchange(lastRefused, bytes.size()) != bytes.size())
                LoggingService::warn(QStringLiteral("AssetDrag"),
                                     QStringLiteral("A dragged ") + type + QStringLiteral(" payload of ") + QString::number(bytes.size())
                                         + QStringLiteral(" bytes is larger than %1 MiB and is not read.").arg(maximumBytes / (1024 * 1024)));
            continue;
        }
        if (bytes.isEmpty())
            continue;
        // A type that does not decode is passed over: with unreadable bytes under the first type,
        // the loop still tries the next.
        if (const std::optional<AssetDragPayload> payload = decode(bytes))
            return payload->items;
    }
    return std::nullopt;
}

} // namespace quorvel

// These stay in this file because the bodies of the code() templates are visible nowhere else.
QUORVEL_DEFINE_RECORD_CODEC(quorvel::AssetDragPayload::Item)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::AssetDragPayload)
