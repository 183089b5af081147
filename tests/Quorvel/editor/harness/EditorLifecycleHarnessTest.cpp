/*
 * Opens a real project in a hosted editor page and checks the harness around it: the setting it
 * must restore, the record it keeps of canvas paints, and the projects it may delete. The
 * fixture's context creates the project before each test and removes its managed projects
 * afterwards. Page and canvas work finishes through the event loop, so the tests wait for the page
 * to sync before they look at it.
 */
#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "shared/config/AuthManager.h"
#include "platform/defaults/UserDefaults.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using EditorLifecycleDiagnosticsSupport::LifecycleContext;
using EditorLifecycleDiagnosticsSupport::HostedEditorPageHarness;
using EditorLifecycleDiagnosticsSupport::CanvasLifecycleRenderRecorder;
using EditorLifecycleDiagnosticsSupport::pixelsNear;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;

const QColor lifecycleTestGreen(0x30, 0xc0, 0x40);

// A context over a project of one green ffmpeg clip, written to the scratch data folder.
class EditorLifecycleHarnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name has to carry a test name, because openProject refuses names without one, as the
        // last test shows with "Holiday 2".
        project = runTask(context.openProject(QStringLiteral("EditorLifecycleHosted-Holders"), {{lifecycleTestGreen, 1}}));
    }
    void TearDown() override { runTask(context.removeManagedProjects()); }

    LifecycleContext context;
    Project project;
};

TEST_F(EditorLifecycleHarnessTest, ThePagePutsTheChatColumnSettingBackAsItWas)
{
    const QString key = EditorPage::chatColumnExpandedKey;
    struct Case {
        const char *name;
        std::optional<nlohmann::json> stored;
    };
    // The setting must come back exactly, including when it was absent or not a boolean, so the
    // harness has to keep the raw value and not a true or false read from it.
    const Case cases[] = {
        {"nothing stored", std::nullopt},
        {"collapsed", nlohmann::json(false)},
        {"expanded", nlohmann::json(true)},
        {"a value of another kind", nlohmann::json("no")},
    };
    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults->set(key, *c.stored);
        else
            defaults->remove(key);
        {
            // The inner block ends the harness's life before the stored value is compared, since
            // the restoring happens when it is destroyed.
            HostedEditorPageHarness harness(context);
            EXPECT_EQ(harness.previousChatColumnExpandedValue, c.stored);
            ASSERT_TRUE(processEventsUntil([&] { return harness.page().lastSyncedProjectSignature().has_value(); }));
            EXPECT_TRUE(harness.page().chatColumn().isExpanded()) << "the page always starts with the column shown";
            EXPECT_TRUE(harness.authManager && !harness.authManager->isAuthenticated());
        }
        EXPECT_EQ(defaults->object(key), c.stored);
    }
    // These defaults are shared by the whole process, and the last row leaves "no" behind, so the
    // key is cleared for the tests that follow.
    defaults->remove(key);
}

TEST_F(EditorLifecycleHarnessTest, TheCanvasRecorderKeepsOneEntryPerPaintAndGrabsTheClip)
{
    HostedEditorPageHarness harness(context);
    EditorPage &page = harness.page();
    ASSERT_TRUE(processEventsUntil([&] { return page.lastSyncedProjectSignature().has_value(); }));
    // Attached after the page has synced, so paints made while it was opening are not counted and
    // the count starts at zero.
    CanvasLifecycleRenderRecorder recorder(*page.canvas(), context.store);
    EXPECT_EQ(recorder.renderCount, 0);
    page.canvas()->repaint();
    ASSERT_TRUE(processEventsUntil([&] { return recorder.renderCount > 0; }));
    // A frame arriving from the player may paint again before we look; every
    // paint must still leave exactly one entry naming the open project.
    const qsizetype paints = recorder.renderCount;
    // Compares against a list of the same length as the paint count, so a missing entry, an extra
    // one or a wrong project id all fail.
    EXPECT_EQ(recorder.currentProjectIDs, QList<std::optional<QUuid>>(paints, project.id)) << "one entry per paint";
    EXPECT_EQ(recorder.trackCounts, QList<int>(paints, 1));
    EXPECT_EQ(recorder.assetCounts, QList<int>(paints, 1));

    // The clip's frame arrives some time after the page opens, so the canvas is grabbed again and
    // again until more than 500 pixels are close to the clip's green.
    ASSERT_TRUE(processEventsUntil([&] {
        const QImage drawn = recorder.grab();
        return pixelsNear(drawn, drawn.rect(), lifecycleTestGreen) > 500;
    }, std::chrono::seconds(20))) << "the canvas never drew the green clip";
    // The repeated grabs may have painted more often, so the one-entry rule is checked again at
    // the end.
    EXPECT_EQ(recorder.trackCounts.size(), recorder.renderCount);
    EXPECT_EQ(recorder.assetCounts.size(), recorder.renderCount);
}

TEST_F(EditorLifecycleHarnessTest, RemovingTakesOnlyTheContextsOwnProjects)
{
    // A project of the user's own beside the suite's, in the same data folder.
    ProjectManagerService users;
    // Saved through a separate service, so the context has no record of this project and must
    // leave it alone.
    Project holiday = Project::newEmpty(QStringLiteral("Holiday"));
    holiday = runTask(users.saveWorkspaceTruth(holiday));
    const QString ours = AppDataPaths::workspaceDirectory(project.id);
    // Confirms the folder exists first; otherwise its absence later would not show that removal
    // worked.
    ASSERT_TRUE(QDir(ours).exists());

    EXPECT_THROW(runTask(context.openProject(QStringLiteral("Holiday 2"), {})), std::runtime_error)
        << "a project without a test name is never written";
    // TearDown calls this again when nothing is left to remove, so it has to cope with an empty
    // list.
    runTask(context.removeManagedProjects());
    EXPECT_FALSE(QDir(ours).exists());
    EXPECT_TRUE(context.managedProjectIDs.isEmpty());
    EXPECT_TRUE(QDir(AppDataPaths::workspaceDirectory(holiday.id)).exists());
    // Loading the project again shows that its contents survived, not merely its folder.
    EXPECT_EQ(runTask(users.loadProject(holiday.id, false, std::nullopt)).draft.name, QStringLiteral("Holiday"));
}

} // namespace
} // namespace quorvel
