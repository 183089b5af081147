/*
 * Resolves the paths a draft names and turns decoded values into loggable text. The two path
 * functions are independent lookups, while the two value functions each recurse through maps and
 * lists, the first producing the form the second prints. Nothing is kept between calls.
 */
#include "Quorvel/editor/services/export/ExportSupportHelpers.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/DraftAssetPath.h"

#include <QDir>

namespace quorvel {

QString resolveDraftPath(const QString &path, const std::optional<QString> &baseDirectory)
{
    return resolveDraftAssetPath(path, baseDirectory);
}

std::optional<QString> resolveAssetPath(const std::optional<QUuid> &assetKey, const QList<AssetModel> &assets)
{
    if (!assetKey)
        return std::nullopt;
    for (const AssetModel &asset : assets) {
        // The first match ends the search even when its URL is not a local file: toLocalFile then
        // gives an empty string, so the caller receives a set optional with an empty path, not
        // nullopt.
        if (asset.assetKey == *assetKey)
            return asset.fileURL.toLocalFile();
    }
    return std::nullopt;
}

QVariant unwrapExportValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map;
        // toMap returns by value, so both iterators must come from this one copy.
        const QVariantMap source = value.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            map.insert(it.key(), unwrapExportValue(it.value()));
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list.append(unwrapExportValue(item));
        return list;
    }
    default:
        // A typed null, say of type int, loses its type here and so prints as null; a null string
        // keeps its type and prints as an empty pair of quotes.
        return value.isNull() && value.typeId() != QMetaType::QString ? QVariant() : value;
    }
}

QString renderExportValue(const QVariant &value, int indent)
{
    // With indent 1, entries start after 8 spaces and the closing bracket after 4; the opening
    // bracket gets no padding, since it follows its key or the parent's padding.
    const QString here(indent * 4, u' ');
    const QString child((indent + 1) * 4, u' ');
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QStringList lines{QStringLiteral("{")};
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const bool last = std::next(it) == map.constEnd();
            lines << child + u'"' + it.key() + QStringLiteral("\": ") + renderExportValue(it.value(), indent + 1)
                         + (last ? QString() : QStringLiteral(","));
        }
        lines << here + u'}';
        return lines.join(u'\n');
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QStringList lines{QStringLiteral("[")};
        for (qsizetype i = 0; i < list.size(); ++i)
            lines << child + renderExportValue(list.at(i), indent + 1) + (i + 1 < list.size() ? QStringLiteral(",") : QString());
        lines << here + u']';
        return lines.join(u'\n');
    }
    case QMetaType::QString: return u'"' + value.toString() + u'"';
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: return formatDouble(value.toDouble());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return QStringLiteral("null");
    }
}

} // namespace quorvel
