/*
 * Builds the generate page on a store filled with one running and one finished job, then checks
 * the rows, the drawn picture and the link from page to store. The catalog is loaded from the
 * source tree, and the jobs are set by hand, so no generation runs. The later steps edit the
 * inputs and switch the tool family through the widgets, and read the effect back from the store.
 */
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "Quorvel/editor/ui/generate/GenerateInputsView.h"
#include "Quorvel/editor/ui/generate/GenerateJobsView.h"
#include "Quorvel/editor/ui/generate/GeneratePageView.h"
#include "Quorvel/editor/ui/generate/GenerateToolListView.h"

#include "tests/testkit/TestEnvironment.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const GenerateToolCatalogLoader &shippedCatalog()
{
    // The static is loaded once, on first use, and lives until the program ends, so the pointer
    // passed to the store stays valid.
    static const GenerateToolCatalogLoader catalog(
        GenerateToolCatalogLoader::loadCatalog(testing::sourceDir() + QStringLiteral("/resources/editor/GenerateTools.json")));
    return catalog;
}

TEST(GeneratePageViewTest, TheGrabbedPageShowsARunningAndAFinishedGeneration)
{
    // The weak pointer is empty, so the store works here without a project.
    GenerateStore store(std::weak_ptr<GenerateProjectContext>{}, GenerateToolFamily::imageGeneration, &shippedCatalog());
    // The mode is chosen while events are processed, and the running job copies its id below, so
    // the test has to wait for it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !store.selectedModeId().isEmpty(); }));
    testing::ScratchDir scratch;
    QImage result(64, 64, QImage::Format_RGB32);
    result.fill(QColor(0, 0, 255));
    // The finished job refers to its picture by path, so the image must exist on disk before the
    // page shows it.
    const QString resultPath = scratch.filePath(QStringLiteral("Blue Square.png"));
    ASSERT_TRUE(result.save(resultPath));

    GenerateJob running;
    running.id = QUuid::createUuid();
    running.modeId = store.selectedModeId();
    running.status = GenerateJobStatus::inProgress;
    running.progress = 0.5;
    running.progressMessage = QStringLiteral("Drawing");
    GenerateJob finished;
    finished.id = QUuid::createUuid();
    finished.status = GenerateJobStatus::completed;
    finished.progress = 1;
    finished.addedToAssets = true;
    finished.result = GenerateResult{resultPath, QStringLiteral("Blue Square"), AssetModelType::image, std::nullopt};
    // The finished job comes first in the list, yet the page is expected to show the running one
    // above it.
    store.setJobs({finished, running});

    GeneratePageView page(store, nullptr);
    page.resize(1100, 700);
    page.show();
    QCoreApplication::processEvents();
    const QImage grab = page.grab().toImage();
    ASSERT_FALSE(grab.isNull());

    // The running job: its progress text and bar; the finished one: its name and its picture.
    QWidget *runningRow = page.jobs()->findChild<QWidget *>(running.id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(runningRow);
    // A progress of 0.5 appears as 50, both in the text and in the bar.
    EXPECT_EQ(runningRow->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("Drawing · 50%"));
    ASSERT_TRUE(runningRow->findChild<QProgressBar *>());
    EXPECT_EQ(runningRow->findChild<QProgressBar *>()->value(), 50);
    EXPECT_TRUE(runningRow->findChild<QPushButton *>()) << "a running job can be cancelled";
    QWidget *finishedRow = page.jobs()->findChild<QWidget *>(finished.id.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(finishedRow);
    EXPECT_EQ(finishedRow->findChild<QLabel *>(QStringLiteral("status"))->text(), QStringLiteral("Added to assets"));
    EXPECT_FALSE(finishedRow->findChild<QProgressBar *>());
    EXPECT_LT(runningRow->mapTo(&page, QPoint(0, 0)).y(), finishedRow->mapTo(&page, QPoint(0, 0)).y()) << "newest first";

    const QLabel *thumbnail = finishedRow->findChild<QLabel *>(QStringLiteral("thumbnail"));
    ASSERT_TRUE(thumbnail);
    const QPoint centre = thumbnail->mapTo(&page, thumbnail->rect().center());
    // The grab is in device pixels and the position in logical ones: at a ratio of 2, (50, 30) is
    // read at (100, 60).
    const QColor drawn = grab.pixelColor(centre * grab.devicePixelRatio());
    // The limits leave room for small changes from scaling the blue picture.
    EXPECT_LT(drawn.red(), 30);
    EXPECT_LT(drawn.green(), 30);
    EXPECT_GT(drawn.blue(), 220);

    // The tool list shows the store's family; the inputs belong to its tool and write to the store.
    EXPECT_TRUE(page.toolList()->button(GenerateToolFamily::imageGeneration)->isChecked());
    EXPECT_GT(page.inputs()->modeChooser()->count(), 0);
    const std::optional<GenerateTool> tool = store.currentTool();
    ASSERT_TRUE(tool);
    for (const GenerateInputSpec &input : tool->canonicalInputs) {
        SCOPED_TRACE(input.id.toStdString());
        ASSERT_TRUE(page.inputs()->editor(input.id));
        // Every input needs an editor, but only the single-line ones are typed into.
        if (auto *line = qobject_cast<QLineEdit *>(page.inputs()->editor(input.id))) {
            line->setText(QStringLiteral("a blue square"));
            // setText doesn't emit textEdited, which Qt keeps for typing by the user, so the
            // signal is sent by hand.
            emit line->textEdited(line->text());
            EXPECT_EQ(store.textInputs().value(input.id), QStringLiteral("a blue square"));
        }
    }
    // This comes last because it changes the family on which the checks above depend.
    page.toolList()->button(GenerateToolFamily::videoGen)->click();
    EXPECT_EQ(store.selectedToolFamily(), GenerateToolFamily::videoGen);
}

} // namespace
} // namespace quorvel
