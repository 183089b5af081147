#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "platform/foundation/OneShot.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(AddAssetsButtonTest, EntriesTooltipAndEnablingFollowTheUploadAndCancelIsConfirmed)
{
    testing::ScriptedSaver saver;
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saver.function();
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    AddAssetsButton button(model, false, 32, 14, QStringLiteral("Add assets"), AddAssetsButton::Style::prominent, {});
    button.show();
    EXPECT_FALSE(button.isEnabled()) << "no project open";

    model->setCurrentProject(Project::newEmpty(QStringLiteral("Button")));
    button.refreshState();
    EXPECT_FALSE(button.isEnabled()) << "the creator disabled adding";
    EXPECT_EQ(button.menuEntries(), (QStringList{"Add from Photos", "Add Local Files", "Add Local Folder"}));
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Add assets"));
    button.handlePickedURLs({}, QStringLiteral("prefix"));
    EXPECT_FALSE(model->isUserInitiatedAssetUploadInProgress()) << "an empty pick starts nothing";

    // A Photos export held on its item keeps a user upload running.
    OneShot<QByteArray> held;
    button.handlePhotosPickerSelection(
        {{std::nullopt, [held](CancellationToken stop) -> QCoro::Task<QByteArray> { return held.wait(stop); }, {QStringLiteral("image/png")}}});
    ASSERT_TRUE(testing::processEventsUntil([&] { return model->isUserInitiatedAssetUploadInProgress(); }));
    button.refreshState();
    EXPECT_TRUE(button.isEnabled()) << "cancelling stays reachable";
    EXPECT_EQ(button.menuEntries(), QStringList{"Cancel Upload"});
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Cancel upload"));

    button.requestCancelUpload();
    QMessageBox *alert = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
            alert = box;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Cancel Asset Upload?"));
    for (QAbstractButton *choice : alert->buttons())
        if (choice->text() == QStringLiteral("Cancel Upload"))
            choice->click();
    EXPECT_TRUE(testing::processEventsUntil([&] { return !model->isUserInitiatedAssetUploadInProgress(); }));
    EXPECT_FALSE(model->toolbarErrorDescription()) << "a cancellation is no error";
    held.resume(QByteArray("late"));
}

} // namespace
} // namespace quorvel
