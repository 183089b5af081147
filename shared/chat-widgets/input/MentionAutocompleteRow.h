#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QColor>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct MentionItem;

// What a suggestion row shows of an entry.
struct MentionAutocompleteRow {
    QUuid id;
    QString symbol; // the glyph drawn for the entry's icon
    QColor tint;
    QString displayName;
    QString typeLabel;
    bool isEnabled = true;
    std::optional<AssetModel> asset; // an asset entry's asset, whose picture the row may show
    bool operator==(const MentionAutocompleteRow &) const = default;
};

// The row of an editor entry: its symbol, tint, name, type label and, for an asset, the asset.
MentionAutocompleteRow mentionAutocompleteRow(const MentionItem &item);

} // namespace quorvel
