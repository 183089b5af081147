#pragma once

// Request records of the intents that set the asset scope and turn target, report what
// Final Cut shows, bind a library, list mentions, import documents, act on workspace
// files and assets, and start the ChatGPT sign-in. Each is the "_0" payload of an
// FCPIntent case.

#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

struct FCPAssetScopeRequest {
    QString workspacePath;
    QString assetScope; // "timeline", "event" or "library"; not checked on the wire

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("assetScope", assetScope);
    }
    bool operator==(const FCPAssetScopeRequest &) const = default;
};

struct FCPEventPolicyRequest {
    QString workspacePath;
    std::optional<QString> libraryPath;
    QString eventName;
    std::optional<QString> eventPath;
    bool skipped = false;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.optional("libraryPath", libraryPath);
        c.required("eventName", eventName);
        c.optional("eventPath", eventPath);
        c.required("skipped", skipped);
    }
    bool operator==(const FCPEventPolicyRequest &) const = default;
};

struct FCPExcludedEventsRequest {
    QString workspacePath;
    QList<QString> excludedEventNames;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("excludedEventNames", excludedEventNames);
    }
    bool operator==(const FCPExcludedEventsRequest &) const = default;
};

// The workspace and, optionally, the library to read (the bound one when absent): the
// payload of four reading intents. The tag keeps the four records distinct types.
enum class FCPLibraryReadKind { projectTargetInventory, mentionInventory, timelineMentionInventory, timelineMentionResolution };

template <FCPLibraryReadKind>
struct FCPLibraryReadRequest {
    QString workspacePath;
    std::optional<QString> libraryPath;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.optional("libraryPath", libraryPath);
    }
    bool operator==(const FCPLibraryReadRequest &) const = default;
};

using FCPProjectTargetInventoryRequest = FCPLibraryReadRequest<FCPLibraryReadKind::projectTargetInventory>;
using FCPMentionInventoryRequest = FCPLibraryReadRequest<FCPLibraryReadKind::mentionInventory>;
using FCPTimelineMentionInventoryRequest = FCPLibraryReadRequest<FCPLibraryReadKind::timelineMentionInventory>;
using FCPTimelineMentionResolutionRequest = FCPLibraryReadRequest<FCPLibraryReadKind::timelineMentionResolution>;

struct FCPTurnTargetSelectRequest {
    // What later turns act on: one project, or the whole library.
    struct Project {
        static constexpr const char *caseName = "project";
        QString libraryPath;
        QString eventName;
        QString eventPath;
        QString projectName;

        template <class C> void code(C &c)
        {
            c.required("libraryPath", libraryPath);
            c.required("eventName", eventName);
            c.required("eventPath", eventPath);
            c.required("projectName", projectName);
        }
        bool operator==(const Project &) const = default;
    };
    struct LibraryScope {
        static constexpr const char *caseName = "libraryScope";
        template <class C> void code(C &) {}
        bool operator==(const LibraryScope &) const = default;
    };
    using Selection = std::variant<Project, LibraryScope>;

    QString workspacePath;
    Selection selection;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("selection", selection);
    }
    bool operator==(const FCPTurnTargetSelectRequest &) const = default;
};

} // namespace quorvel

template <> struct quorvel::coding::CodingTypeName<quorvel::FCPTurnTargetSelectRequest::Selection> {
    static constexpr const char *value = "Selection";
};

namespace quorvel {

// The project Final Cut positively shows. source is one of "sdk",
// "ax_confirmed_by_filesystem", "manual" and "library_only"; the handler refuses any
// other value rather than the decoder, so that the refusal can name it.
struct FCPSensorProjectIdentity {
    QString libraryPath;
    QString libraryName;
    QString eventName;
    QString eventPath;
    QString projectName;
    QString source;

    template <class C> void code(C &c)
    {
        c.required("libraryPath", libraryPath);
        c.required("libraryName", libraryName);
        c.required("eventName", eventName);
        c.required("eventPath", eventPath);
        c.required("projectName", projectName);
        c.required("source", source);
    }
    bool operator==(const FCPSensorProjectIdentity &) const = default;
};

struct FCPSensorReport {
    QString workspacePath;
    std::optional<QString> libraryPath;
    std::optional<QString> libraryName;
    std::optional<FCPSensorProjectIdentity> affirmativeProject;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.optional("libraryPath", libraryPath);
        c.optional("libraryName", libraryName);
        c.optional("affirmativeProject", affirmativeProject);
    }
    bool operator==(const FCPSensorReport &) const = default;
};

struct FCPBindLibraryRequest {
    QString workspacePath;
    QString libraryPath;
    std::optional<QString> libraryName;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("libraryPath", libraryPath);
        c.optional("libraryName", libraryName);
    }
    bool operator==(const FCPBindLibraryRequest &) const = default;
};

// One bookmark per picked source, in the order of sourcePaths. The paths come from the
// panel's file picker; the import handler resolves each bookmark and checks it against
// its path before it copies anything into the workspace.
struct FCPImportDocumentsRequest {
    QString workspacePath;
    QList<QByteArray> sourceBookmarks;
    QList<QString> sourcePaths;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("sourceBookmarks", sourceBookmarks);
        c.required("sourcePaths", sourcePaths);
    }
    bool operator==(const FCPImportDocumentsRequest &) const = default;
};

// A file of the workspace's document folders. relativePath is untrusted text from the
// panel and stays raw here: the workspace-file handlers must trim it, refuse absolute
// paths, ".." and hidden components and a first component that is no document folder,
// then resolve it with links followed and check containment in the workspace before
// opening, revealing, copying or reading anything.
struct FCPWorkspaceFileRequest {
    QString workspacePath;
    QString relativePath;
    std::optional<qint64> byteLimit; // readWorkspaceTextFile only; 524288 when absent

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("relativePath", relativePath);
        c.optional("byteLimit", byteLimit);
    }
    bool operator==(const FCPWorkspaceFileRequest &) const = default;
};

struct FCPAssetOpenRequest {
    QString workspacePath;
    QString assetID;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("assetID", assetID);
    }
    bool operator==(const FCPAssetOpenRequest &) const = default;
};

struct FCPAssetThumbnailRequest {
    QString workspacePath;
    QString assetID;
    std::optional<qint64> maxPixelSize; // the handler clamps it

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("assetID", assetID);
        c.optional("maxPixelSize", maxPixelSize);
    }
    bool operator==(const FCPAssetThumbnailRequest &) const = default;
};

struct FCPChatGPTAuthRequest {
    QUuid jobID;

    template <class C> void code(C &c) { c.required("jobID", jobID); }
    bool operator==(const FCPChatGPTAuthRequest &) const = default;
};

} // namespace quorvel
