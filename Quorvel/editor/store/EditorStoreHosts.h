#pragma once

#include "Quorvel/editor/store/EditorStoreTypes.h"
#include "shared/workspace/Draft.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// What the store needs of the project view model that owns the open project.
class EditorProjectHost {
public:
    struct ProjectState {
        QUuid projectID;
        QString displayName;
        Draft draft;
    };

    virtual ~EditorProjectHost() = default;
    virtual std::optional<ProjectState> currentProject() const = 0;
    virtual void scheduleAutosave() = 0;
    virtual void syncEditorStoreToDraft() = 0;
    virtual void writeCurrentYAMLWorkspaceSnapshot(const QString &yaml) = 0;
};

// What the store needs of the timeline's host view.
class TimelineHostCoordinator {
public:
    virtual ~TimelineHostCoordinator() = default;
    virtual bool hasActiveTimelineInteraction() const = 0;
    virtual void incrementPendingTrackAutoReorderAnimationCount() = 0;
    virtual void refreshSnapshot() = 0;
};

// The timeline's next-edit prediction.
class TabCompletePredictionService {
public:
    virtual ~TabCompletePredictionService() = default;
    virtual void reset() = 0;
    virtual void evaluate(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                          const QList<TrackRowModel> &tracksBefore, const QList<TrackRowModel> &tracksAfter) = 0;
};

} // namespace quorvel
