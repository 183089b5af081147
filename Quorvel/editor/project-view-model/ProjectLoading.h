#pragma once

#include "Quorvel/editor/project-view-model/ProjectSaveGate.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QUuid>

#include <exception>
#include <functional>
#include <memory>

namespace quorvel {

class ProjectManagerService;
class TaskScope;

// Opening and closing the editor's project: everything still at work for the previous one
// stopped, the project read from its workspace and handed to the view model to open, and the
// save gate every write of the open project's record passes. Loads may overlap: the newest one
// wins, and an older one that resumes after it touches nothing.
//
// Main thread only.
class ProjectLoading {
public:
    // The view model's steps around a load and a clear.
    struct Host {
        std::function<void()> stopPlayback;
        // The open project's uploads and the resume of its assets stopped.
        std::function<QCoro::Task<>()> cancelUploadActivity;
        std::function<void()> stopAutosave;
        // Publishes the project read by `load` and makes everything of the view model its own;
        // false when a newer load took over meanwhile.
        std::function<QCoro::Task<bool>(Project project, quint64 load)> openLoadedProject;
        // A failed load, published; the previous project stays open.
        std::function<void(std::exception_ptr)> reportLoadFailure;
        // No project open any more: its watcher stopped, the editor and the cloud lists emptied.
        std::function<void()> closeProject;
        std::function<void()> isLoadingChanged;
    };

    // The work runs in `tasks`, which outlives this object, and stops being awaited when it ends.
    ProjectLoading(std::shared_ptr<ProjectManagerService> projectManager, TaskScope &tasks, Host host);
    ProjectLoading(const ProjectLoading &) = delete;
    ProjectLoading &operator=(const ProjectLoading &) = delete;

    // Opens the project: the previous project's uploads, resume and snapshots stopped, the
    // project published, its watcher started and scanned, the editor filled and the resume of
    // unfinished assets started. Never throws: a failure is published in error() and the
    // previous project stays open. When a newer load, a clear, a creation or a deletion begins
    // while this one waits, this one touches nothing more.
    QCoro::Task<> loadProject(QUuid id);
    // Closes the open project without saving or deleting anything.
    QCoro::Task<> clearCurrentProject();

    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    // Ends every load still waiting; the caller's own work is the newest, numbered by the answer.
    quint64 supersedeLoads() { return ++m_loadCount; }
    bool isNewestLoad(quint64 load) const { return load == m_loadCount; }

    ProjectSaveGate &saveGate() { return m_saveGate; }
    // A save, a saving mutation, a removal or a restore holds the save gate.
    bool saveInFlight() const { return m_saveGate.isHeld(); }

private:
    std::shared_ptr<ProjectManagerService> m_projectManager;
    TaskScope &m_tasks;
    Host m_host;
    bool m_isLoading = false;
    quint64 m_loadCount = 0;
    ProjectSaveGate m_saveGate;
};

} // namespace quorvel
