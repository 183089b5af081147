#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// One media file found for a library scope, as discovery hands it to the manifest writer.
struct QuorvelFCPDiscoveredMedia {
    QString canonicalURI;
    QString resolvedPath;
    QString sourcePath;
    QString sourceURI;
    QString preprocessingSourcePath;
    QString preprocessingSourceURI;
    QString preprocessingResolvedPath;
    QString preprocessingRepresentationKind;
    std::optional<QString> displayName;
    std::optional<QString> eventName;
    QStringList eventNames;
    std::optional<QString> fcpAssetId;
    std::optional<QString> fcpAssetUID;
    std::optional<QString> fcpAssetName;
    QStringList timelineClipNames;
    QStringList sourceAliases;
    bool inTimeline = false;
    bool inScope = false;
    QString kind;

    // The first timeline clip name, display name or Final Cut asset name that is not blank,
    // else the source file's name.
    QString preferredLabel() const;
};

} // namespace quorvel
