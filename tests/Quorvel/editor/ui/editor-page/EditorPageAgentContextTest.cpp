#include "EditorPageFixture.h"

#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"
#include "platform/foundation/SerialQueue.h"
#include "tests/testkit/FileContents.h"

#include <QFileInfo>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// The context files a terminal agent reads in the open project's workspace, as the running page
// keeps them: the user clicks and keys on the real page, the files are read back from disk.
class EditorPageAgentContextTest : public EditorPageFixture {
protected:
    void SetUp() override
    {
        EditorPageFixture::SetUp();
        StandardDefaults::setBool(terminalModeEnabled, true);
        StandardDefaults::setString(terminalModeAgent, QStringLiteral("claude"));
        model = makeViewModel(projectManager, assetCache, yamlSnapshots, nullptr,
                              std::make_shared<WorkspaceContextWriterService>(contextWrites));
    }

    void TearDown() override
    {
        EditorPageFixture::TearDown();
        StandardDefaults::remove(terminalModeEnabled);
        StandardDefaults::remove(terminalModeAgent);
    }

    // The writes asked for so far have landed once a job queued after them has run.
    void contextWritesDone() { contextWrites->runSync([] {}); }

    QString contextFile(const QString &name) const
    {
        return fileText(*model->currentProjectWorkspaceURL() + QLatin1Char('/') + name, QStringLiteral("<none>"));
    }

    static inline const QString terminalModeEnabled = QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled");
    static inline const QString terminalModeAgent = QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent");
    std::shared_ptr<SerialQueue> contextWrites = std::make_shared<SerialQueue>(QStringLiteral("test.workspace-context"));
};

TEST_F(EditorPageAgentContextTest, TheAgentsFollowTheSelectionAndPlayheadUntilThePageGoes)
{
    showPage(makeProject(QStringLiteral("Context"), 1920, 1080), QSize(1400, 900));
    ASSERT_TRUE(model->currentProjectWorkspaceURL());

    const SegmentModel title = trackNamed(QStringLiteral("Titles")).segments.first();
    const QPoint onTitle = shownClipCentre(QStringLiteral("Titles"), 0);
    ASSERT_FALSE(onTitle.isNull()) << "the title is shown";
    QTest::mouseClick(&lanes(), Qt::LeftButton, {}, onTitle);
    ASSERT_EQ(store.selection().selectedTimelineElement(), TimelineSelection::segment(title.id));
    const QString titleSummary = QStringLiteral("segment_id: ") + title.id.toString(QUuid::WithoutBraces).toUpper()
                                 + QStringLiteral("\ntype: text\ntrack_name: \"Titles\"\ntarget_start: 1.000000\n"
                                                  "duration: 2.000000\nsource_end: 2.000000\ntext: \"Title\"\n");
    EXPECT_TRUE(processEventsUntil([&] { return contextFile(QStringLiteral("active_segment")) == titleSummary; }, 10s))
        << contextFile(QStringLiteral("active_segment")).toStdString();

    // One frame on with the arrow key, at 30 frames a second.
    store.setPlayhead(1);
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QWidget *timeline = page->lanes();
    timeline->setFocusPolicy(Qt::StrongFocus);
    timeline->setFocus();
    QTest::keyClick(timeline, Qt::Key_Right);
    ASSERT_NEAR(store.playhead(), 1 + 1.0 / 30, 1e-9);
    EXPECT_TRUE(processEventsUntil([&] { return contextFile(QStringLiteral("playhead_time")) == QStringLiteral("1.033333"); }, 10s))
        << contextFile(QStringLiteral("playhead_time")).toStdString();

    // The store lives on without the page: what it selects then is no one's view.
    page.reset();
    store.setPlayhead(4);
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(trackNamed(QStringLiteral("main")).segments.first().id));
    QCoreApplication::processEvents();
    contextWritesDone();
    EXPECT_EQ(contextFile(QStringLiteral("playhead_time")), QStringLiteral("1.033333"));
    EXPECT_EQ(contextFile(QStringLiteral("active_segment")), titleSummary);
}

} // namespace
