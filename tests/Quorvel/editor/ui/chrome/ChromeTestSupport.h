/*
 * Stands in for the project view model, holding each sync request open until the test answers it.
 * A sync records its arguments and then waits; `answer` releases waiting syncs in the order they
 * came, and the setters store new state before they emit `changed`, so a listener reads the new
 * values.
 */
#pragma once

#include "Quorvel/editor/ui/chrome/ProjectToolbarModel.h"
#include "platform/foundation/OneShot.h"

#include <QList>

#include <deque>

namespace quorvel::testing {

// The project view model as the toolbar sees it, with a cloud sync whose answers the test gives.
class ScriptedProjectModel : public ProjectToolbarModel {
public:
    struct SyncCall {
        QUuid projectID;
        std::optional<QString> displayName;
        QString cloudBranch;
    };

    std::optional<Project> project;
    bool creatingBackup = false;
    bool restoringBackup = false;
    QList<SyncCall> syncCalls;

    std::optional<Project> currentProject() const override { return project; }
    bool isCreatingBackup() const override { return creatingBackup; }
    bool isRestoringBackup() const override { return restoringBackup; }

    QCoro::Task<bool> syncProjectToCloud(QUuid projectID, std::optional<QString> displayName,
                                         QString cloudBranch) override
    {
        syncCalls.append({projectID, displayName, cloudBranch});
        OneShot<bool> answer;
        // Resuming this queued copy has to wake the wait on the local one, so both share one
        // state.
        m_pending.push_back(answer);
        co_return co_await answer.wait();
    }

    // Answers the oldest sync still waiting.
    void answer(bool synced)
    {
        // Needs a waiting sync. It leaves the queue before it is resumed, in case the resumed code
        // starts or answers another.
        OneShot<bool> oldest = m_pending.front();
        m_pending.pop_front();
        oldest.resume(synced);
    }
    void setProject(std::optional<Project> value)
    {
        project = std::move(value);
        emit changed();
    }
    void setBackupFlags(bool creating, bool restoring)
    {
        creatingBackup = creating;
        restoringBackup = restoring;
        emit changed();
    }

private:
    std::deque<OneShot<bool>> m_pending;
};

} // namespace quorvel::testing
