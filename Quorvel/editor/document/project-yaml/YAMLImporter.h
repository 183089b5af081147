#pragma once

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/AssetLookup.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel::YAMLImporter {

// The step converters: one decoded step into one segment, with the document's conventions turned
// into the model's (source or timeline times, the vertical axis, rectangles, enumerations). Media
// steps find their asset in the import's lookup; nothing is range-checked here (the semantic
// validator does that).
SegmentModel convertVideoStep(const AddVideoStep &step, const AssetLookup &assets);
SegmentModel convertAudioStep(const AddAudioStep &step, const AssetLookup &assets);
SegmentModel convertImageStep(const AddImageStep &step, const AssetLookup &assets);
SegmentModel convertStickerStep(const AddStickerStep &step, const AssetLookup &assets);
// Throw ImportError::invalidStructure when the background box pad scale rule fails.
SegmentModel convertTextStep(const AddTextStep &step, const DraftDocument &document);
SegmentModel convertSubtitleStep(const AddSubtitleStep &step, const DraftDocument &document);
SegmentModel convertCaptionStep(const AddCaptionStep &step, const DraftDocument &document, const QList<AssetModel> &assets);

// A pad scale is refused beside a box size, and alone outside 1.0…2.0.
void validateBackgroundBoxPadScale(std::optional<double> padScale, std::optional<double> boxHeight,
                                   std::optional<double> boxWidth, const QString &stepKind);
// Declared groups clamped into the words; groups starting past the words are dropped.
QList<CaptionRenderGroupModel> convertRenderGroups(const QList<CaptionRenderGroupModelDecodable> &groups, qint64 wordCount);

// ---- Asset matching (reads no files) -----------------------------------------------------------

// Trimmed; a file:// address becomes its standardized path.
QString normalizeAssetReference(const QString &reference);
// The path under which a document names the asset ("assets/video/clip.mp4", or an external path).
QString workspaceYAMLPath(const AssetModel &asset);
// Absolute path, then (for "assets/…" only) workspace path, the same ignoring case, then a path suffix.
std::optional<QUuid> findAssetUUID(const QString &reference, const AssetLookup &assets);
// "$assets.<name>" for a key the map names.
std::optional<QString> assetVariableReference(const std::optional<QUuid> &assetKey, const QHash<QUuid, QString> &names);
// A media step's resource resolved ("$assets.…", an asset key text, the file-name map) and matched.
std::optional<QUuid> resolveAssetKey(const QString &resource, AssetModelType kind, const AssetLookup &assets);

} // namespace quorvel::YAMLImporter
