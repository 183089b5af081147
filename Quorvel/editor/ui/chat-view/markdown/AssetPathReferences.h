#pragma once

// Workspace asset paths written in chat messages ("assets/video/clip.mp4"): recognising them in
// plain text, splitting a text into plain pieces and references, and resolving a reference to one
// of the assets attached to the message.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <variant>

namespace quorvel {

namespace MarkdownHelper {

// One piece of a segmented text: plain text or a reference.
using AssetPathSegment = std::variant<QString, AssetPathReference>;

// The compiled pattern, built once from the supported file extensions; invalid when it could not
// be built, and then no path is ever recognised.
const QRegularExpression &assetPathPattern();
// The pattern's text.
QString assetPathPatternText();

// The text split at the pattern's matches. The matches are found by a single scan that gives the
// pattern's own answers (leftmost first, the shortest path): run by the regular-expression engine,
// a hostile line full of "assets/" and no extension would cost the square of its length.
QList<AssetPathSegment> assetPathSegments(const QString &text);
// The reference for a matched path: its folder word or extension gives the type.
AssetPathReference assetPathReference(const QString &path);

} // namespace MarkdownHelper

// The attached assets of one message by path, lower-cased path and lower-cased file name; the
// lower-cased keys that two assets share lead nowhere.
class AttachedAssetLookup {
public:
    static AttachedAssetLookup build(const QList<AssetModel> &assets);
    // Exact path, then the one asset of that path in lower case, then the one of that file name.
    std::optional<AssetModel> resolve(const AssetPathReference &reference) const;

private:
    QHash<QString, AssetModel> m_byPath;
    QHash<QString, AssetModel> m_byLowercasedPath;
    QHash<QString, AssetModel> m_byLowercasedFileName;
};

} // namespace quorvel
