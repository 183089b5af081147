#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"
#include "Quorvel/editor/ui/editor-page/EditorRenderingOverlay.h"
#include "Quorvel/editor/ui/project-sheets/NewProjectSourceSheet.h"
#include "Quorvel/editor/ui/project-sheets/SaveProjectSheet.h"
#include "tests/Quorvel/editor/ui/project-sheets/ScriptedSheetsModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The sheets over a plain page and a real store, the save and new sheets on a scripted model.
class EditorPageSheetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.resize(900, 600);
        page.show();
        QCoreApplication::processEvents();
    }

    EditorStore store;
    ScriptedSheetsModel sheetsModel;
    QWidget page;
    EditorPageSheets sheets{page, store, {std::make_shared<ProjectViewModel>(), nullptr, &sheetsModel, nullptr}};
};

TEST_F(EditorPageSheetsTest, OneSheetWindowAtATimeAndItsFlagFollowsTheUsersClose)
{
    sheets.setShown(EditorPageSheets::Sheet::saveDraft, true);
    QPointer<QWidget> save = sheets.window();
    ASSERT_TRUE(save);
    EXPECT_TRUE(qobject_cast<SaveProjectSheet *>(save.data()));
    EXPECT_EQ(save->objectName(), QStringLiteral("EditorPageSheet"));
    EXPECT_TRUE(save->isWindow());
    // The user closes it: the window goes and its flag with it.
    save->close();
    ASSERT_TRUE(processEventsUntil([&] { return !save; }));
    EXPECT_FALSE(sheets.window());
    EXPECT_FALSE(sheets.isShown(EditorPageSheets::Sheet::saveDraft));

    // A sheet of the page's own takes the window's place and leaves the flag as it was.
    sheets.setShown(EditorPageSheets::Sheet::newProject, true);
    QPointer<QWidget> fresh = sheets.window();
    ASSERT_TRUE(qobject_cast<NewProjectSourceSheet *>(fresh.data()));
    QPointer<QWidget> own = sheets.present(new QLabel(QStringLiteral("modal")), QStringLiteral("EditorRecordingDraft"));
    ASSERT_TRUE(processEventsUntil([&] { return !fresh; }));
    EXPECT_EQ(sheets.window(), own.data());
    EXPECT_TRUE(sheets.isShown(EditorPageSheets::Sheet::newProject));
    // Lowering the last flag closes whatever window is up.
    sheets.setShown(EditorPageSheets::Sheet::newProject, false);
    EXPECT_FALSE(sheets.window());
    EXPECT_TRUE(processEventsUntil([&] { return !own; }));
}

TEST_F(EditorPageSheetsTest, TheRenderingOverlayAndItsErrorAlert)
{
    sheets.setRendering(true, QStringLiteral("Rendering 40%"));
    ASSERT_TRUE(sheets.renderingOverlay());
    EXPECT_TRUE(sheets.isRendering());
    EXPECT_TRUE(sheets.renderingOverlay()->isVisible());
    sheets.setRendering(false, QString());
    EXPECT_FALSE(sheets.isRendering());

    sheets.setRenderError(QStringLiteral("The export could not be written."));
    QPointer<QMessageBox> alert = sheets.renderErrorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Render Error"));
    // A newer error replaces the alert; dismissing it clears the error it showed.
    sheets.setRenderError(QStringLiteral("Out of space."));
    EXPECT_TRUE(processEventsUntil([&] { return !alert; }));
    ASSERT_TRUE(sheets.renderErrorAlert());
    sheets.renderErrorAlert()->done(QMessageBox::Ok);
    EXPECT_FALSE(sheets.renderError());
}

} // namespace
} // namespace quorvel::testing
