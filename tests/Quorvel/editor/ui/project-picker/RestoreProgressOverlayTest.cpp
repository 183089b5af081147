#include "Quorvel/editor/ui/project-picker/RestoreProgressOverlay.h"
#include "shared/ui-kit/LineCappedLabel.h"

#include "tests/shared/ui-kit/TestWidgets.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The restore layer over a page of one colour, grabbed offscreen while a stepped clock walks
// its fades.
class RestoreProgressOverlayTest : public ::testing::Test {
protected:
    RestoreProgressOverlayTest()
    {
        page.resize(800, 600);
        testing::fillWith(page, ground);
        page.show();
    }

    QColor at(QPoint point) { return page.grab().toImage().pixelColor(point); }
    // The frame the overlay draws once the clock has moved: the next one that differs.
    QColor nextAt(QPoint point, QColor last)
    {
        QColor now;
        EXPECT_TRUE(testing::processEventsUntil([&] { return (now = at(point)) != last; }));
        return now;
    }

    // Deleted: it goes on a later turn of the event loop.
    static bool gone(const QPointer<RestoreProgressOverlay> &overlay)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay.isNull();
    }

    const QColor ground = QColor(200, 200, 200);
    QWidget page;
};

TEST_F(RestoreProgressOverlayTest, TheLayerDimsThePageAndFadesInAndOutOverPointEighteenSeconds)
{
    const testing::ScopedEffects motion(true);
    testing::SteppedClock time;
    int cancels = 0;
    QPointer<RestoreProgressOverlay> overlay = new RestoreProgressOverlay(QStringLiteral("Holiday Cut"), [&] { ++cancels; }, &page);
    overlay->setGeometry(page.rect());
    overlay->show();
    const QPoint corner(10, 10);
    EXPECT_EQ(at(corner), ground) << "it comes from nothing";

    time.advance(std::chrono::milliseconds(90));
    const QColor halfway = nextAt(corner, ground);
    time.advance(std::chrono::milliseconds(150));
    const QColor dimmed = nextAt(corner, halfway);
    // Black at 38 % over the ground once in.
    EXPECT_NEAR(dimmed.red(), 200 * 0.62, 3);
    EXPECT_LT(halfway.red(), ground.red());
    EXPECT_GT(halfway.red(), dimmed.red());

    // The card: 340 wide, its dark blue fill inside, its corners rounded off, its shadow below.
    QWidget *card = overlay->card();
    EXPECT_EQ(card->width(), 340);
    const QRect frame(card->mapTo(&page, QPoint(0, 0)), card->size());
    const QColor inside = at(frame.topLeft() + QPoint(40, frame.height() / 2));
    EXPECT_NEAR(inside.red(), 0.12 * 255, 6);
    EXPECT_NEAR(inside.blue(), 0.20 * 255, 6);
    EXPECT_GT(at(frame.topLeft() + QPoint(1, 1)).red(), inside.red() + 40) << "the corner is rounded off";
    EXPECT_LT(at(QPoint(frame.center().x(), frame.bottom() + 14)).red(), dimmed.red() - 4) << "the shadow falls below";
    EXPECT_EQ(overlay->projectNameLabel()->text(), "Holiday Cut");

    auto *cancel = overlay->findChild<QAbstractButton *>(QStringLiteral("cancelRestoreButton"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel download");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);

    // Leaving: it takes no clicks at once and fades back to the bare page, then goes.
    overlay->leave();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    time.advance(std::chrono::milliseconds(90));
    const QColor leaving = nextAt(corner, dimmed);
    EXPECT_GT(leaving.red(), dimmed.red());
    time.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(testing::processEventsUntil([&] { return gone(overlay); }));
    EXPECT_EQ(at(corner), ground);
}

TEST_F(RestoreProgressOverlayTest, WithLessMotionTheLayerComesAndGoesAtOnce)
{
    const testing::ScopedEffects still(false);
    QPointer<RestoreProgressOverlay> overlay = new RestoreProgressOverlay(QStringLiteral("Quiet"), [] {}, &page);
    overlay->setGeometry(page.rect());
    overlay->show();
    EXPECT_NEAR(at(QPoint(10, 10)).red(), 200 * 0.62, 3);
    overlay->leave();
    EXPECT_TRUE(testing::processEventsUntil([&] { return gone(overlay); }));
    EXPECT_EQ(at(QPoint(10, 10)), ground);
}

// A long project name stays on one line inside the card, ending in "…"; the whole name is kept.
TEST_F(RestoreProgressOverlayTest, ALongNameStaysOnOneLineInsideTheCard)
{
    const QString name = QStringLiteral("The Very Long Name Of A Summer Holiday Cut With Every Family Member In It");
    auto *overlay = new RestoreProgressOverlay(name, [] {}, &page);
    overlay->setGeometry(page.rect());
    overlay->show();
    ASSERT_TRUE(testing::processEventsUntil([&] { return overlay->projectNameLabel()->text() != name; }));
    const QLabel *label = overlay->projectNameLabel();
    EXPECT_EQ(overlay->projectNameLabel()->fullText(), name);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…"))) << label->text().toStdString();
    EXPECT_FALSE(label->text().contains(u'\n'));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    const QRect card(overlay->card()->mapTo(&page, QPoint(0, 0)), overlay->card()->size());
    EXPECT_TRUE(card.contains(QRect(label->mapTo(&page, QPoint(0, 0)), label->size())));
    EXPECT_EQ(overlay->card()->width(), 340);
}

} // namespace
} // namespace quorvel
