#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectThumbnailLoading.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::testing {

// A picker's host over a view model of the case's own: its cloud is the loopback backend fake and
// its saves are scripted. Every case lists only its own projects: those of the cases before it in
// the program (one isolated home for all) go first.
class ProjectPickerFixture : public ::testing::Test {
protected:
    ProjectPickerFixture()
    {
        for (const QString &root : AppDataPaths::applicationSupportCandidates())
            QDir(Paths::joined(root, QStringLiteral("Workspaces"))).removeRecursively();
        ProjectThumbnails::cache().clear();
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        model = std::make_shared<ProjectViewModel>(std::move(services));
        const QUrl base(cloud.backend.baseURL());
        model->cloud().backendAPIService =
            std::make_shared<BackendAPIService>(base, base, base, [] { return std::optional(FakeCloud::token); });
        model->cloud().cloudProjectSyncService = std::make_shared<CloudProjectSyncService>(
            base, []() -> QCoro::Task<std::optional<QString>> { co_return FakeCloud::token; });
        model->cloud().currentOwnerIDProvider = [] { return std::optional<QString>(QStringLiteral("owner-7")); };
        host = ProjectPickerHost::forProjectViewModel(model);
    }

    ~ProjectPickerFixture() override { endBackgroundWork(); }

    // Loads, prefetches and the view model's operations go on after a picker; they end before the
    // next case and before exit. No call holds the view model: only the fixture and the host do.
    // The view model goes here, ending what it still runs; the waits a gone picker handed on are
    // woken by that and resume from the event queue, which runs once more so that none is left.
    // A case whose own files those loads read calls this before its files go.
    void endBackgroundWork()
    {
        if (!model)
            return;
        EXPECT_TRUE(processEventsUntil([this] {
            return ProjectThumbnails::loadLimiter().activeCount() == 0 && ProjectThumbnails::loadLimiter().queuedCount() == 0 &&
                   ProjectManagerService::waitForThumbnailRefreshes(std::chrono::milliseconds(0)) && model.use_count() == 2;
        }));
        host.reset();
        model.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    FakeCloud cloud;
    ScriptedSaver saver;
    std::shared_ptr<ProjectViewModel> model;
    std::unique_ptr<ProjectPickerHost> host;
};

} // namespace quorvel::testing
