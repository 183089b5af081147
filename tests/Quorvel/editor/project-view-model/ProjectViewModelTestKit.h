#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/OneShot.h"
#include "shared/process/LoggingService.h"

#include <QFile>

#include <deque>

namespace quorvel::testing {

// Stands in for the project manager's workspace write, which needs nothing of the view model:
// records each project written, and can hold a write until the test lets it finish or fail it.
struct ScriptedSaver {
    QList<Project> written;
    bool holdWrites = false;
    std::deque<OneShot<>> held;
    std::function<void(const Project &)> failWith; // throws for a failing write

    ProjectViewModel::ProjectSaver function()
    {
        return [this](Project project, std::shared_ptr<const AssetSnapshotManager>) -> QCoro::Task<Project> {
            if (holdWrites) {
                OneShot<> turn;
                held.push_back(turn);
                co_await turn.wait();
            }
            if (failWith)
                failWith(project);
            written.append(project);
            co_return project;
        };
    }
    // Lets the oldest held write finish.
    void releaseOne()
    {
        OneShot<> turn = held.front();
        held.pop_front();
        turn.resume();
    }
};

} // namespace quorvel::testing
