#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/OneShot.h"
#include "tests/Quorvel/editor/ui/project-picker/ProjectPickerFixture.h"
#include "shared/ui-kit/SpinnerView.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

namespace quorvel {
namespace {

using ProjectPickerLoadingViewTest = testing::ProjectPickerFixture;

// While the local list loads: the spinner on a cyan glow 60 across, 20 above the text.
TEST_F(ProjectPickerLoadingViewTest, TheSpinnerSitsOnACyanGlow)
{
    ProjectPickerView::Options options;
    options.clock = std::make_shared<ManualClock>();
    options.presentsModalWindows = false;
    // The local listing answers only when the case lets it, so the loading view stays to be read.
    OneShot<ProjectManagerService::PickerListing> listing;
    options.loadLocalListing = [listing] { return listing.wait(); };
    ProjectPickerView picker(host.get(), std::move(options));
    picker.resize(1200, 1400);
    picker.show();
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(picker.inventories().isLoading());
    ASSERT_EQ(picker.inventories().mainSlotState(), QStringLiteral("loading"));
    const QImage grab = picker.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto *glow = picker.findChild<QWidget *>(QStringLiteral("stateGlow"));
    const auto *title = picker.findChild<QLabel *>(QStringLiteral("stateTitle"));
    ASSERT_TRUE(glow && title);
    EXPECT_EQ(title->text(), QStringLiteral("Loading your projects..."));
    EXPECT_EQ(glow->size(), QSize(60, 60));
    const int glowBottom = glow->mapTo(&picker, QPoint(0, glow->height())).y();
    EXPECT_EQ(title->mapTo(&picker, QPoint(0, 0)).y() - glowBottom, 20);
    // Cyan (more green and blue than red) just inside the disc's edge, beside the spinner; the
    // page beside it is not.
    const QPoint centre = glow->mapTo(&picker, glow->rect().center());
    const QColor lit = grab.pixelColor(centre + QPoint(0, 26));
    const QColor page = grab.pixelColor(centre + QPoint(160, 0));
    EXPECT_GT(lit.green() - lit.red(), page.green() - page.red() + 6) << lit.name().toStdString();
    EXPECT_GT(lit.blue(), page.blue() + 6);
    // The banner's loading row: the regular spinner at 0.8 (26 across) with its text.
    ASSERT_TRUE(picker.inventories().isLoadingCloudInventory());
    const auto *banner = picker.findChild<QLabel *>(QStringLiteral("bannerText"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->text(), QStringLiteral("Loading cloud projects..."));
    const auto *bannerSpinner = banner->parentWidget()->findChild<SpinnerView *>();
    ASSERT_TRUE(bannerSpinner);
    EXPECT_EQ(bannerSpinner->size(), QSize(26, 26));
    listing.resume({});
    ASSERT_TRUE(testing::processEventsUntil([&] { return !picker.inventories().isLoading() && !picker.inventories().isLoadingCloudInventory(); }));
    ASSERT_TRUE(testing::runEventsPostedSoFar());
}

} // namespace
} // namespace quorvel
