// Two editors on one project, the agent writing the project's YAML under an editor with unsaved
// edits, and the project's folder moved while it is open: no save is made blindly over the
// other's write or at the old place, the page says which, and what the user keeps is on disk after.

#include "EditorPageFixture.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/FileContents.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

QStringList titleTexts(const QList<TrackRowModel> &tracks)
{
    QStringList texts;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.type == AssetModelType::text)
                texts.append(segment.text.value_or(QString()));
    texts.sort();
    return texts;
}

QAbstractButton *buttonNamed(QMessageBox *alert, const QString &text)
{
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == text)
            return button;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A second editor of its own (store, view model, page) that opens the project from disk, as a
// second window or program does.
struct SecondEditor {
    explicit SecondEditor(const std::shared_ptr<ProjectManagerService> &projectManager)
        : chatStore(EditorPageFixture::makeChatStore())
        , model(EditorPageFixture::makeViewModel(projectManager, std::make_shared<AssetCacheService>(std::nullopt),
                                                 CurrentYAMLStateSerializerService::make()))
    {
    }
    ~SecondEditor()
    {
        page.reset();
        processEventsUntil([&] { return !model->loading().saveInFlight(); }, 30s);
        model->attachEditorStore(nullptr);
    }

    void open(const QUuid &projectID)
    {
        EditorPage::Dependencies dependencies;
        dependencies.projectViewModel = model;
        page = std::make_unique<EditorPage>(store, *chatStore, tabStore, nullptr, std::make_shared<EditorPage::TestingHook>(),
                                            QSizeF(1920, 1080), std::move(dependencies));
        page->resize(1200, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        runTask(model->loading().loadProject(projectID));
        ASSERT_TRUE(processEventsUntil([&] { return store.tracks().size() == 2; }, 10s));
    }

    EditorStore store;
    std::unique_ptr<ChatStore> chatStore;
    TerminalTabStore tabStore;
    std::shared_ptr<ProjectViewModel> model;
    std::unique_ptr<EditorPage> page;
};

class EditorPageDiskChangesTest : public EditorPageFixture {
protected:
    // The page's alert about another program's write (or the project's folder moving), once it is up.
    QMessageBox *changedOnDiskAlert(QWidget *on, const QString &title = QStringLiteral("Project Changed on Disk"))
    {
        QMessageBox *alert = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            for (QMessageBox *box : on->findChildren<QMessageBox *>())
                if (box->isVisible() && box->windowTitle() == title)
                    alert = box;
            return alert != nullptr;
        }, 10s));
        return alert;
    }

    // Retitles the title clip through the store, as the inspector does.
    static void retitle(EditorStore &editor, const QString &text)
    {
        for (const TrackRowModel &track : editor.tracks())
            for (const SegmentModel &segment : track.segments)
                if (segment.type == AssetModelType::text) {
                    SegmentModel edited = segment;
                    edited.text = text;
                    ASSERT_TRUE(editor.segmentEdits().commitSegmentEdit(segment.id, track.id, edited, QStringLiteral("Edit Text"),
                                                         QStringLiteral("Edit Text"), segment.targetEnd()));
                    return;
                }
        ADD_FAILURE() << "no title";
    }
};

TEST_F(EditorPageDiskChangesTest, TwoEditorsSavingOneProjectLoseNothingAndTheSecondKeepsItsOwnAsACopy)
{
    showPage(makeProject(QStringLiteral("Shared"), 1920, 1080), QSize(1200, 800));
    ASSERT_FALSE(HasFatalFailure());
    SecondEditor second(projectManager);
    second.open(saved.id);
    ASSERT_FALSE(HasFatalFailure());

    retitle(store, QStringLiteral("First editor's title"));
    runTask(model->saving().saveCurrentProject());
    EXPECT_FALSE(model->diskChanges().projectChangedOnDisk());
    EXPECT_EQ(titleTexts(reopened(saved.id).draft.timeline.tracks), QStringList{QStringLiteral("First editor's title")});

    retitle(second.store, QStringLiteral("Second editor's title"));
    runTask(second.model->saving().saveCurrentProject());
    EXPECT_TRUE(second.model->diskChanges().projectChangedOnDisk());
    EXPECT_FALSE(second.model->errors().errorDescription()) << "a refusal to write over another's work, not a failure";
    EXPECT_EQ(titleTexts(reopened(saved.id).draft.timeline.tracks), QStringList{QStringLiteral("First editor's title")})
        << "the second save wrote nothing over the first";

    QMessageBox *alert = changedOnDiskAlert(second.page.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(model->diskChanges().projectChangedOnDisk()) << "the first editor wrote over nothing of another's";
    QAbstractButton *keep = buttonNamed(alert, QStringLiteral("Keep Mine as a Copy"));
    ASSERT_NE(keep, nullptr);
    ASSERT_NE(buttonNamed(alert, QStringLiteral("Reload")), nullptr);
    keep->click();
    ASSERT_TRUE(processEventsUntil([&] { return second.model->project() && second.model->project()->id != saved.id; }, 30s));
    EXPECT_FALSE(second.model->diskChanges().projectChangedOnDisk());

    const Project copy = reopened(second.model->project()->id);
    EXPECT_EQ(copy.draft.name, QStringLiteral("Shared (My Copy)"));
    EXPECT_EQ(titleTexts(copy.draft.timeline.tracks), QStringList{QStringLiteral("Second editor's title")});
    EXPECT_EQ(titleTexts(reopened(saved.id).draft.timeline.tracks), QStringList{QStringLiteral("First editor's title")});
    EXPECT_EQ(titleTexts(store.tracks()), QStringList{QStringLiteral("First editor's title")});
    EXPECT_EQ(titleTexts(second.store.tracks()), QStringList{QStringLiteral("Second editor's title")});

    // Both go on saving, each into its own project.
    retitle(second.store, QStringLiteral("Second editor's later title"));
    runTask(second.model->saving().saveCurrentProject());
    EXPECT_FALSE(second.model->diskChanges().projectChangedOnDisk());
    EXPECT_EQ(titleTexts(reopened(copy.id).draft.timeline.tracks), QStringList{QStringLiteral("Second editor's later title")});
    EXPECT_EQ(titleTexts(reopened(saved.id).draft.timeline.tracks), QStringList{QStringLiteral("First editor's title")});
}

TEST_F(EditorPageDiskChangesTest, TheAgentsYAMLUnderUnsavedEditsIsNotOverwrittenAndReloadShowsIt)
{
    showPage(makeProject(QStringLiteral("Agent"), 1920, 1080), QSize(1200, 800));
    ASSERT_FALSE(HasFatalFailure());
    retitle(store, QStringLiteral("Unsaved title"));

    // The agent rewrites the project's YAML in the workspace, as its tools do.
    const QString yamlPath = Paths::joined(AppDataPaths::workspaceDirectory(saved.id),
                                           CurrentYAMLStateSerializerService::currentFileName);
    // The agent's turn comes after the edit's snapshot reached the file.
    ASSERT_TRUE(processEventsUntil([&] { return fileBytes(yamlPath).contains("Unsaved title"); }, 30s));
    yamlSnapshots->waitUntilIdle();
    QByteArray agent = fileBytes(yamlPath);
    agent.replace("Unsaved title", "Agent's title");
    AtomicFile::write(yamlPath, agent, 0444);

    retitle(store, QStringLiteral("Later unsaved title"));
    runTask(model->saving().saveCurrentProject());
    yamlSnapshots->waitUntilIdle();
    EXPECT_TRUE(model->diskChanges().projectChangedOnDisk());
    EXPECT_EQ(fileBytes(yamlPath), agent) << "neither the save nor the edit's snapshot wrote over the agent";

    QMessageBox *alert = changedOnDiskAlert(page.get());
    ASSERT_NE(alert, nullptr);
    QAbstractButton *reload = buttonNamed(alert, QStringLiteral("Reload"));
    ASSERT_NE(reload, nullptr);
    reload->click();
    // Reloaded once the page has taken the reloaded project into its store as well: an edit made
    // before that lands in a store the page is about to fill again.
    ASSERT_TRUE(processEventsUntil([&] {
        const std::optional<EditorPage::SyncSignature> &synced = page->lastSyncedProjectSignature();
        const std::optional<Project> project = model->currentProject();
        return !model->loading().isLoading() && titleTexts(store.tracks()) == QStringList{QStringLiteral("Agent's title")} && synced
            && project && synced->id == project->id && synced->modifiedAt == project->draft.modifiedAt;
    }, 30s));
    EXPECT_FALSE(model->diskChanges().projectChangedOnDisk());

    // Saving after the reload goes over the agent's file as the base it now knows.
    retitle(store, QStringLiteral("After the reload"));
    runTask(model->saving().saveCurrentProject());
    EXPECT_FALSE(model->diskChanges().projectChangedOnDisk());
    EXPECT_EQ(titleTexts(reopened(saved.id).draft.timeline.tracks), QStringList{QStringLiteral("After the reload")});
}

// The project's folder renamed in the file manager while the project is open: the page says the
// folder moved, the later edits are saved neither at the old path nor over the moved files, and
// the user's version can still be kept as a copy.
TEST_F(EditorPageDiskChangesTest, AFolderMovedWhileOpenIsNamedAsMovedAndNothingIsMadeWhereItWas)
{
    showPage(makeProject(QStringLiteral("Moved"), 1920, 1080), QSize(1200, 800));
    ASSERT_FALSE(HasFatalFailure());
    const QString workspace = AppDataPaths::workspaceLocation(saved.id);
    const QString yamlName = CurrentYAMLStateSerializerService::currentFileName;
    const QByteArray yaml = fileBytes(Paths::joined(workspace, yamlName));
    const ScratchDir elsewhere;
    const QString moved = Paths::joined(elsewhere.path(), QStringLiteral("Renamed project"));
    ASSERT_TRUE(QDir().rename(workspace, moved));

    retitle(store, QStringLiteral("After the move"));
    runTask(model->saving().saveCurrentProject());
    yamlSnapshots->waitUntilIdle();
    EXPECT_TRUE(model->diskChanges().projectChangedOnDisk());
    EXPECT_TRUE(model->diskChanges().projectFolderMoved());
    EXPECT_FALSE(model->errors().errorDescription());
    EXPECT_FALSE(QFileInfo::exists(workspace)) << "nothing is made at the old path, not even a lock file";
    EXPECT_EQ(fileBytes(Paths::joined(moved, yamlName)), yaml) << "the moved project is left as it was";

    QMessageBox *alert = changedOnDiskAlert(page.get(), QStringLiteral("Project Folder Moved"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QStringLiteral("moved"))) << alert->text().toStdString();
    for (QAbstractButton *button : alert->buttons())
        EXPECT_NE(button->text(), QStringLiteral("Reload")) << "there is nothing at the old path to reload";
    QAbstractButton *keep = buttonNamed(alert, QStringLiteral("Keep Mine as a Copy"));
    ASSERT_NE(keep, nullptr);
    keep->click();
    ASSERT_TRUE(processEventsUntil([&] { return model->project() && model->project()->id != saved.id; }, 30s));
    EXPECT_FALSE(model->diskChanges().projectChangedOnDisk());
    EXPECT_EQ(titleTexts(reopened(model->project()->id).draft.timeline.tracks), QStringList{QStringLiteral("After the move")});
    EXPECT_FALSE(QFileInfo::exists(workspace));
}

} // namespace
} // namespace quorvel::testing
