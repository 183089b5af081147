#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "shared/process/AssetModelType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QMimeData;

namespace quorvel {

// The assets dragged from the asset panel onto the timeline: {"items": [{"assetKey": <UUID>,
// "assetType": "video"}, ...]}, carried under the payload's own type with the JSON and generic
// data types as alternatives. What the lanes read comes from outside the process, so the reader
// caps its size and decodes strictly: a missing key, a malformed UUID or a kind other than the
// seven raw strings fails the whole payload.
struct AssetDragPayload {
    struct Item {
        QUuid assetKey;
        AssetModelType assetType = AssetModelType::video;
        bool operator==(const Item &) const = default;
        template <class C> void code(C &c);
    };

    QList<Item> items;

    bool operator==(const AssetDragPayload &) const = default;
    template <class C> void code(C &c);

    static inline const QString pasteboardType = QStringLiteral("com.quorvel.asset");
    static inline const QString jsonType = QStringLiteral("application/json");
    static inline const QString dataType = QStringLiteral("application/octet-stream");
    // The three types in the order the reader tries them.
    static const QStringList &readableTypes();
    // Larger payloads are refused unread.
    static constexpr qsizetype maximumBytes = 4 * 1024 * 1024;

    // The compact JSON document.
    QByteArray encoded() const;
    // The payload from one document, or none when it does not decode.
    static std::optional<AssetDragPayload> decode(const QByteArray &bytes);
    // The same document under all three types, as the asset panel offers a drag.
    void writeTo(QMimeData &mime) const;
    // The items of the first type that holds a payload that decodes; none when no type does.
    static std::optional<QList<Item>> read(const QMimeData &mime);
};

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::AssetDragPayload)
QUORVEL_DECLARE_CODEC(quorvel::AssetDragPayload::Item)
