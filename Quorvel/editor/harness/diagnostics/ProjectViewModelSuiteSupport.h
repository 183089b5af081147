#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include <QColor>

#include <memory>

namespace quorvel::ProjectViewModelSuiteSupport {

// The application's project manager over its data folder, except that workspaces get no Python
// environment (a suite's project needs none) and cloud metadata is looked up on this machine only.
std::shared_ptr<ProjectManagerService> makeProjectManager();
// The view model's services for a suite: `manager` for projects, and asset cache lookups and
// face checks answered on this machine only (no backend is asked).
ProjectViewModel::Services offlineServices(std::shared_ptr<ProjectManagerService> manager);
// The project's workspace and record go again once the running case has ended.
void removeProjectAfterTheCase(const QUuid &projectID);
// A 96x64 PNG of `color` written at `path`, as a user's picture to import; answers its URL.
QUrl writePicture(const QString &path, QColor color);
// A PNG of `color` written into the project's "assets/image" folder, and its record as a half-way
// import left it: admitted, never uploaded.
AssetModel writeWorkspaceImage(const QUuid &projectID, const QString &name, QColor color);
// Waits, on the event loop, until the view model has no resume of rehydrated assets running and
// its saves have landed; false after `timeoutMs`.
QCoro::Task<bool> waitForRehydration(const ProjectViewModel &model, int timeoutMs = 20'000);

} // namespace quorvel::ProjectViewModelSuiteSupport
