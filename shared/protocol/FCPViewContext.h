/*
 * Carries what surrounds the chat in the panel: asset rows, mentionable items, known libraries,
 * current settings and the document tree. The five section records are the units a view or a patch
 * transports, and the row, entry, item and node types exist only inside them. A section's code()
 * hands its lists to the codec, which reaches the nested records through their own code().
 * Equality covers every field and the order of lists, so the same rows in another order make a
 * different section.
 */
#pragma once

// The assets, mentions, libraries, settings and files sections of the panel view. Every
// string here is free text on the wire; none of these records has a default, so code
// that builds one names every field.

#include "platform/foundation/CodecDeclaration.h"
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct FCPViewAssetsRow {
    QString id;
    QString displayName;
    QString relativePath;
    QString assetKind;
    // Two independent flags, so a row can also be neither analyzed nor skipped; a reader should
    // not take one as the opposite of the other.
    bool isAnalyzed = false;
    bool isSkipped = false;
    QString eventName;
    QString eventPath;
    QString statusLabel;
    QString detailText;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("displayName", displayName);
        c.required("relativePath", relativePath);
        c.required("assetKind", assetKind);
        c.required("isAnalyzed", isAnalyzed);
        c.required("isSkipped", isSkipped);
        c.required("eventName", eventName);
        c.required("eventPath", eventPath);
        c.required("statusLabel", statusLabel);
        c.required("detailText", detailText);
    }
    bool operator==(const FCPViewAssetsRow &) const = default;
};

struct FCPViewAssets {
    using Row = FCPViewAssetsRow;

    QList<Row> rows;
    // The counts travel beside the rows and are not computed from them here. Code that changes
    // rows or their isAnalyzed flags has to set both counts itself.
    qint64 analyzedCount = 0;
    qint64 totalCount = 0;
    QList<QString> externalVolumeNames;

    template <class C> void code(C &c)
    {
        c.required("rows", rows);
        c.required("analyzedCount", analyzedCount);
        c.required("totalCount", totalCount);
        c.required("externalVolumeNames", externalVolumeNames);
    }
    bool operator==(const FCPViewAssets &) const = default;
};

// One thing the composer can mention; syntax is the text inserted into the prompt.
struct FCPMentionItem {
    QString id;
    QString displayName;
    QString syntax;
    QString kind;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("displayName", displayName);
        c.required("syntax", syntax);
        c.required("kind", kind);
    }
    bool operator==(const FCPMentionItem &) const = default;
};

struct FCPViewMentions {
    // Two lists of the same item type, kept apart on the wire. Nothing here keeps an id unique
    // within a list or across the two.
    QList<FCPMentionItem> workspaceItems;
    QList<FCPMentionItem> fcpObjectItems;

    template <class C> void code(C &c)
    {
        c.required("workspaceItems", workspaceItems);
        c.required("fcpObjectItems", fcpObjectItems);
    }
    bool operator==(const FCPViewMentions &) const = default;
};

struct FCPViewLibrariesEntry {
    QString path;
    qint64 openFileCount = 0;
    // Compared exactly as a double, so 10.0 and 10.5 make two entries unequal even when path and
    // count match.
    std::optional<double> modifiedAt; // seconds since 1970; absent is not 0

    template <class C> void code(C &c)
    {
        c.required("path", path);
        c.required("openFileCount", openFileCount);
        c.optional("modifiedAt", modifiedAt);
    }
    bool operator==(const FCPViewLibrariesEntry &) const = default;
};

struct FCPViewLibraries {
    using Entry = FCPViewLibrariesEntry;

    QList<Entry> libraries;
    bool isLoading = false;
    // Refers to a library by path, since an entry has no separate id. It is not checked against
    // libraries, so it may name a path the list lacks, for example while the list is still empty.
    std::optional<QString> selectedLibraryPath;

    template <class C> void code(C &c)
    {
        c.required("libraries", libraries);
        c.required("isLoading", isLoading);
        c.optional("selectedLibraryPath", selectedLibraryPath);
    }
    bool operator==(const FCPViewLibraries &) const = default;
};

// Fifteen strings, each empty when the background agent has no value for it.
struct FCPViewSettings {
    QString assetScope;
    QString contextKind;
    QString backendIdentifier;
    QString modelId;
    QString modelDisplayName;
    QString modelShortLabel;
    // An empty string must still be written, because code() requires the key. This differs from
    // FCPThreadAgentBinding, where a missing effort leaves the key out.
    QString reasoningEffort;
    QString reasoningDisplayName;
    QString libraryPath;
    QString projectName;
    QString eventName;
    // These four describe the turn's target and stand apart from projectName and eventName above;
    // the record does not copy one pair into the other, so they may differ.
    QString turnTargetKind;
    QString turnTargetProjectName;
    QString turnTargetEventName;
    QString turnTargetSource;

    template <class C> void code(C &c)
    {
        c.required("assetScope", assetScope);
        c.required("contextKind", contextKind);
        c.required("backendIdentifier", backendIdentifier);
        c.required("modelId", modelId);
        c.required("modelDisplayName", modelDisplayName);
        c.required("modelShortLabel", modelShortLabel);
        c.required("reasoningEffort", reasoningEffort);
        c.required("reasoningDisplayName", reasoningDisplayName);
        c.required("libraryPath", libraryPath);
        c.required("projectName", projectName);
        c.required("eventName", eventName);
        c.required("turnTargetKind", turnTargetKind);
        c.required("turnTargetProjectName", turnTargetProjectName);
        c.required("turnTargetEventName", turnTargetEventName);
        c.required("turnTargetSource", turnTargetSource);
    }
    bool operator==(const FCPViewSettings &) const = default;
};

// One folder or document of the workspace's document tree; a folder's id ends in "/".
struct FCPViewFilesNode {
    QString id;
    QString displayName;
    QString relativePath;
    QString rootName;
    bool isDirectory = false;
    QString fileKind; // "" for a folder
    qint64 fileSize = 0;
    // A list keeps its elements outside the node, which lets the type contain itself; a plain
    // member of the same type could not compile.
    QList<FCPViewFilesNode> children;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("displayName", displayName);
        c.required("relativePath", relativePath);
        c.required("rootName", rootName);
        c.required("isDirectory", isDirectory);
        c.required("fileKind", fileKind);
        c.required("fileSize", fileSize);
        // Required for documents too, so a leaf writes an empty list. Each folder adds two levels
        // of nesting, its object and this list: a document inside two nested folders lies under
        // documentRoots as folder, children, folder, children, document. brokerMessageLimits()
        // counts on those two levels, so wrapping the children in a further object would call for
        // a deeper limit there.
        c.required("children", children);
    }
    // Written out: a defaulted comparison cannot see through the list of its own type.
    bool operator==(const FCPViewFilesNode &other) const;
};

struct FCPViewFiles {
    using Node = FCPViewFilesNode;

    QString workspacePath;
    QList<Node> documentRoots;
    // A plain string whose key is required, so it is present in every files section. It sits
    // beside documentRoots rather than replacing it, and the record allows both to be filled.
    QString scanError;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("documentRoots", documentRoots);
        c.required("scanError", scanError);
    }
    bool operator==(const FCPViewFiles &) const = default;
};

} // namespace quorvel

// Built once, in FCPViewContext.cpp.
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewAssets)
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewMentions)
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewLibraries)
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewSettings)
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewFiles)
