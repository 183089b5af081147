#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "platform/foundation/ManualClock.h"
#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerFixture.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/WidgetPixels.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

#include <memory>

namespace quorvel {
namespace {

class ProjectPickerHeaderTest : public testing::ProjectPickerFixture {
protected:
    // The landing page at 1200 x 900 once both loads have ended; none when they do not end.
    std::unique_ptr<ProjectPickerView> shownLandingPage()
    {
        ProjectPickerView::Options options;
        options.clock = std::make_shared<ManualClock>();
        options.presentsModalWindows = false;
        options.isLandingPage = true;
        auto picker = std::make_unique<ProjectPickerView>(host.get(), std::move(options));
        picker->resize(1200, 900);
        picker->show();
        if (!testing::processEventsUntil(
                [&] { return !picker->inventories().isLoading() && !picker->inventories().isLoadingCloudInventory(); }))
            return nullptr;
        return picker;
    }
};

// The landing page's header: its ground brightens towards the bottom edge (clear to white at
// 3 %), and the divider before the settings button is the platform's separator (white at 10 %),
// not a brighter line.
TEST_F(ProjectPickerHeaderTest, TheHeaderBrightensDownwardsAndItsDividerIsASeparator)
{
    const std::unique_ptr<ProjectPickerView> shown = shownLandingPage();
    ASSERT_TRUE(shown);
    ProjectPickerView &picker = *shown;
    auto *header = picker.findChild<QWidget *>(QStringLiteral("headerBar"));
    auto *divider = picker.findChild<QWidget *>(QStringLiteral("headerDivider"));
    ASSERT_TRUE(header && divider);
    const QImage drawn = picker.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect bar(header->mapTo(&picker, QPoint(0, 0)), header->size());
    // Between the wordmark and the account controls, where only the ground shows.
    const QColor top = drawn.pixelColor(bar.center().x(), bar.top() + 1);
    const QColor bottom = drawn.pixelColor(bar.center().x(), bar.bottom() - 1);
    EXPECT_NEAR(bottom.red() - top.red(), 0.03 * (255 - top.red()), 2.5) << "white at 3 % at the bottom edge";
    EXPECT_NEAR(bottom.blue() - top.blue(), 0.03 * (255 - top.blue()), 2.5);

    const QPoint line = divider->mapTo(&picker, divider->rect().center());
    const QColor on = drawn.pixelColor(line);
    const QColor beside = drawn.pixelColor(line + QPoint(4, 0));
    EXPECT_EQ(divider->size(), QSize(1, 20));
    EXPECT_NEAR(on.red(), beside.red() + 0.10 * (255 - beside.red()), 3) << "the separator's white at 10 %";
    EXPECT_NEAR(on.green(), beside.green() + 0.10 * (255 - beside.green()), 3);
    ASSERT_TRUE(testing::runEventsPostedSoFar());
}

// The hero's headline keeps the height of its line: the "New Project" plate stands 10 + 2 under
// it, and the two together stand centred in the card, as the grab's white ink shows.
TEST_F(ProjectPickerHeaderTest, TheHerosHeadlineAndButtonStandTogetherCentredInTheCard)
{
    const std::unique_ptr<ProjectPickerView> shown = shownLandingPage();
    ASSERT_TRUE(shown);
    ProjectPickerView &picker = *shown;
    auto *hero = picker.findChild<QWidget *>(QStringLiteral("hero"));
    auto *button = picker.findChild<QWidget *>(QStringLiteral("newProjectButton"));
    ASSERT_TRUE(hero && button);
    const QFont font = PickerPainting::pickerFont(24, QFont::Bold);
    const QFontMetricsF metrics(font);
    const QString lead = QStringLiteral("Make something");
    const QRectF ink = metrics.tightBoundingRect(lead);
    const QImage drawn = picker.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect card = testing::rectIn(&picker, hero);
    // Over the white lead text, left of the gradient word, and inside the plate's width.
    const QRect over(card.left() + 20, card.top(), int(metrics.horizontalAdvance(lead)), card.height());
    const QList<std::pair<int, int>> runs = testing::lightRowRuns(drawn, over, 200);
    ASSERT_EQ(runs.size(), 2) << "the headline's ink and the plate";
    const double line = QFontMetrics(font).height();
    const double column = 20 + line + 10 + 2 + button->height() + 20;
    const double lineTop = card.top() + (card.height() - column) / 2 + 20;
    const double baseline = lineTop + metrics.ascent();
    EXPECT_NEAR(runs[0].first, baseline + ink.top(), 2) << "the column centred in the card";
    EXPECT_NEAR(runs[0].second, baseline + ink.bottom(), 2);
    EXPECT_NEAR(runs[1].first, lineTop + line + 12, 2) << "10 + 2 under the headline's line";
    EXPECT_NEAR(runs[1].second + 1, lineTop + line + 12 + button->height(), 2);
}

} // namespace
} // namespace quorvel
