#pragma once

#include "Quorvel/editor/fcpxml-export/FCPXMLNativeMappingRecords.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
struct AssetModel;
struct Draft;
struct FCPXMLSemanticExportOptions;
struct TrackRowModel;

// What the preflight asks of the native transition tables: the Final Cut mapping of an editor
// transition name, and the warnings of one track's transition plan. A lookup left empty knows no
// mapping (each transition is reported as kept in metadata) and plans without warnings.
struct FCPXMLPreflightTransitions {
    std::function<std::optional<FCPXMLNativeMappingRegistry::TransitionMapping>(const QString &quorvelName)> transitionMapping;
    std::function<QStringList(const TrackRowModel &track, const QHash<QUuid, AssetModel> &assets, qint64 fps)> trackPlanWarnings;
};

// The findings of one preflight: errors stop the export (in the order found, repeats kept),
// warnings are unique and sorted by code point.
struct FCPXMLPreflightResult {
    QStringList warnings;
    QStringList errors;
    bool operator==(const FCPXMLPreflightResult &) const = default;
};

namespace FCPXMLSemanticPlanning {

// Walks the draft once and sorts what FCPXML cannot carry into errors and warnings. Only reads:
// the file system is asked whether media files exist, the snapshot manager for its snapshot paths.
FCPXMLPreflightResult preflight(const Draft &draft, const FCPXMLSemanticExportOptions &options,
                                const AssetSnapshotManager *snapshots = nullptr, const FCPXMLPreflightTransitions &transitions = {});

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
