#pragma once

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/draft-document/TrackKeyedValues.h"
#include "platform/foundation/DecodingError.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel::YAMLImportLogic {

// One asset reference of a document: a declared one (with its name) or one taken from a step.
struct AssetReference {
    std::optional<QString> varName;
    QString resolvedPath;
    QString fileName;

    bool operator==(const AssetReference &) const = default;
};

// The segments of a document, one per step, and the per-track z-index and volume maps.
struct ImportedSteps {
    QList<SegmentModel> segments;
    TrackKeyedValues trackZIndices;
    TrackKeyedValues trackVolumes;
};

// Whether the "yaml" debug category is on, and an info line under "YAMLImporter" only then.
bool isDebugLoggingEnabled();
void debugLog(const QString &line);

// The text decoded (quoted numbers after a colon read as numbers); throws ImportError::invalidStructure.
DraftDocument decodeDraftDocument(const QString &yamlText);
// The same, with the tree the text composed to (for validateDraftSemantics).
ComposedDraftDocument decodeComposedDraftDocument(const QString &yamlText);
// The same for text already in UTF-8, read in place.
ComposedDraftDocument decodeComposedDraftDocument(const QByteArray &utf8Text);
// Tracks first (their z-index wins), then every step in order; throws ImportError::invalidStructure
// for an unknown step, a volume on a track other than audio or video, conflicting volumes, or a
// pad scale the converters refuse.
ImportedSteps makeSteps(const DraftDocument &document, const QHash<QString, QString> &assetPathsByFileName,
                        const QList<AssetModel> &assets);
ImportedSteps convertWithTrackMetadata(const DraftDocument &document, const QHash<QString, QString> &assetPathsByFileName,
                                       const QList<AssetModel> &assets);
// Declared references in the section's written order, then step resources not seen yet; never fails.
QList<AssetReference> assetReferences(const DraftDocument &document, const QString &yamlText);

QString defaultTrackName(AssetModelType type);
double defaultZIndex(AssetModelType type);
QString trackKey(AssetModelType type, const QString &name);
// A first value is kept; a different later one is only logged.
void recordTrackZIndex(AssetModelType type, const QString &name, double zIndex, TrackKeyedValues &into);
void recordTrackVolume(AssetModelType type, const QString &name, const QString &context, double volume,
                       TrackKeyedValues &into);
// "Type mismatch - expected Double …", each with "\nLocation in YAML: steps -> [2] -> add_video".
QString describeDecodingError(const coding::DecodingError &error);
// "root", or the keys joined with " -> " (indexes as "[3]").
QString codingPathDescription(const coding::CodingPath &path);
// The track's z-index unless it is the segment type's default.
std::optional<double> trackZIndexOverride(const SegmentModel &segment, const TrackKeyedValues &trackZIndices);

} // namespace quorvel::YAMLImportLogic
