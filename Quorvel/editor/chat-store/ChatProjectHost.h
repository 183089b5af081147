#pragma once

#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// What the chat store needs of the project view model that has the project open. The view model
// implements it; the store holds it without owning it, and the view model unbinds itself
// (ChatStore::configure(nullptr)) before it goes away.
class ChatProjectHost {
public:
    virtual ~ChatProjectHost() = default;

    // The open project; none when no project is open.
    virtual std::optional<Project> currentProject() const = 0;
    // The open project's workspace folder; none without a project or when it cannot be resolved.
    virtual std::optional<QString> currentProjectWorkspaceURL() const = 0;
    // Waits for the save gate, applies `change` to the open project and saves it; does nothing
    // without a project. Never throws: a failed save is the view model's to log.
    virtual QCoro::Task<> mutateProjectMetadata(std::function<void(Project &)> change) = 0;
    // Moves the project's chat thread among the inactive ones and opens a new empty thread.
    virtual QCoro::Task<> clearChat() = 0;
    // Starts the background uploads of the open project's assets, when the view model has an
    // upload service; returns at once.
    virtual void startBackgroundUploads() = 0;
    // Rewrites ASSET_MANIFEST.md in the workspace; never throws.
    virtual QCoro::Task<> writeAssetManifestSnapshot() = 0;
    // Merges agent-written project YAML into the open project. Nothing but a message on failure.
    struct YAMLApplication {
        bool succeeded = true;
        bool isMergeConflict = false;
        QString errorMessage;
    };
    virtual QCoro::Task<YAMLApplication> applyAIGeneratedYAML(QString yaml) = 0;
};

} // namespace quorvel
