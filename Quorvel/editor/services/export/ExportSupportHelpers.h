#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace quorvel {

// A path a draft names, by the rule every reader of a draft shares (resolveDraftAssetPath).
QString resolveDraftPath(const QString &path, const std::optional<QString> &baseDirectory);

// The file path of the first asset with the key; none without a key or a match.
std::optional<QString> resolveAssetPath(const std::optional<QUuid> &assetKey, const QList<AssetModel> &assets);

// A decoded YAML value as plain values: mappings and lists unwrapped all the way down, scalars
// unchanged, a null as a null QVariant.
QVariant unwrapExportValue(const QVariant &value);

// A plain value as JSON-like text for the log: four spaces per level, keys ascending, texts in
// double quotes without escaping, numbers in their shortest form, null for anything else.
QString renderExportValue(const QVariant &value, int indent = 0);

} // namespace quorvel
