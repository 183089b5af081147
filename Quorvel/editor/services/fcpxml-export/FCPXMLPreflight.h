#pragma once

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quorvel {

class AssetSnapshotManager;
struct AssetModel;
struct Draft;
struct FCPXMLSemanticExportOptions;
struct TrackRowModel;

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
                                const AssetSnapshotManager *snapshots = nullptr);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
