/*
 * Drives toasts from the list in ToastCenter to the rows that ToastOverlay shows for them, and
 * checks their stacking, wrapping, presses, transitions and shadow. Tests that depend on time
 * install a manual clock before they make the center, so toasts expire and move only when the test
 * advances it. Some effects of a step arrive through the event loop, which is why many checks wait
 * with processEventsUntil() after an advance. A toast's graphics effect is there while it fades
 * and null once it has settled, and several tests use that as the sign that a transition is over.
 */
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/Toasts.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

TEST(ToastsTest, ToastsStackInOrderAndLeaveAfterTheirTime)
{
    auto clock = std::make_shared<ManualClock>();
    // Declared before the center and the overlay, so their timers start on this clock, and they
    // are destroyed before the real one comes back.
    ScopedSharedClock scoped(clock);
    ToastCenter center;
    ToastOverlay overlay(center);

    const QUuid first = center.showToast(ToastKind::success, "Repaired", "Final Cut is ready.");
    clock->advance(std::chrono::seconds(1));
    const QUuid second = center.showToast(ToastKind::error, "Repaired");
    center.showToast(ToastKind::error, "Repaired");
    ASSERT_EQ(center.toasts().size(), 3);
    EXPECT_EQ(center.toasts()[0].id, first);
    EXPECT_EQ(center.toasts()[1].id, second);
    EXPECT_NE(center.toasts()[1].id, center.toasts()[2].id) << "equal toasts are separate rows";
    ASSERT_EQ(overlay.rows().size(), 3);
    EXPECT_EQ(overlay.rows()[0]->toast().id, first);
    EXPECT_EQ(overlay.rows()[0]->width(), 330);

    // The first leaves 3.6 s after it came; the others stay until theirs.
    clock->advance(std::chrono::milliseconds(2600));
    // 1000 and 2600 ms make exactly the first toast's 3.6 s. The other two are 2.6 s old by now,
    // so the one second advanced at the end of the test brings both to their time.
    ASSERT_TRUE(processEventsUntil([&] { return center.toasts().size() == 2; }));
    EXPECT_EQ(center.toasts()[0].id, second);

    // Closed early: gone at once, and its timer later finds nothing.
    center.dismissToast(second);
    EXPECT_EQ(center.toasts().size(), 1);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return center.toasts().isEmpty(); }));
    EXPECT_TRUE(overlay.rows().isEmpty());
}

// 330 less the padding (12 a side), the chip (30), the spacing after it (12), the space before
// the close button with the spacing on both its sides (12 + 12 + 12) and the button (24).
TEST(ToastsTest, ALongMessageWrapsInTheColumnBesideTheCloseButton)
{
    ManagerToastView toast({QUuid::createUuid(), ToastKind::warning, "Couldn’t repair",
                            QString("The registration could not be repaired because the agent did not answer in time.")},
                           [] {});
    // The view is neither shown nor resized, so the layout is run by hand and the width it works
    // with is the view's own.
    toast.layout()->activate();
    // The loop takes the short title as well as the message, so both labels must fill the column.
    for (const QLabel *label : toast.findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->width(), 204);
    }
}

// A word wider than the column (a library name with underscores) wraps inside itself onto more
// lines, drawn whole: the message's label holds every line, and ink reaches its lower lines.
TEST(ToastsTest, AWordWiderThanTheColumnWrapsAndIsNeverCut)
{
    const QString message = QStringLiteral("“Client_Wedding_2026_Final_Cut_Library_Master” was permanently removed.");
    ManagerToastView toast({QUuid::createUuid(), ToastKind::success, "Workspace deleted", message}, [] {});
    // As the overlay lays a row out: its fixed width, and the height its texts need there.
    ASSERT_TRUE(toast.hasHeightForWidth());
    toast.resize(330, toast.heightForWidth(330));
    toast.layout()->activate();
    const QLabel *label = nullptr;
    for (const QLabel *candidate : toast.findChildren<QLabel *>())
        if (candidate->text() == message)
            label = candidate;
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    // The first word, with its opening quotation mark, is the long library name.
    const QString word = message.section(u' ', 0, 0);
    // Guards the test itself: in a font where the word fitted the column, the checks below would
    // prove nothing about breaking it.
    ASSERT_GT(metrics.horizontalAdvance(word), label->width()) << "the word is wider than the column";
    EXPECT_GE(label->height(), 3 * metrics.lineSpacing()) << "the word's two lines and the rest of the sentence";
    EXPECT_LE(label->geometry().bottom(), toast.height());

    // Ink on the message's last line: the end of the sentence is drawn.
    const QImage image = toast.grab().toImage();
    // A strip one line high at the foot of the label: with the label's bottom at 99 and a spacing
    // of 16 it covers 83 to 98.
    const QRect lastLine(label->geometry().left(), label->geometry().bottom() - metrics.lineSpacing(),
                         label->width(), metrics.lineSpacing());
    // The ground colour is read at the right end of the strip, so the last line has to stop short
    // of that point.
    const QColor background = image.pixelColor(lastLine.right(), lastLine.center().y());
    int ink = 0;
    for (int y = lastLine.top(); y <= lastLine.bottom(); ++y)
        for (int x = lastLine.left(); x <= lastLine.right(); ++x)
            ink += image.pixelColor(x, y) != background ? 1 : 0;
    // A real piece of text leaves far more differing pixels than this; the margin keeps a few
    // stray ones from passing as a line.
    EXPECT_GT(ink, 20);
}

// Symbols are checked for two kinds and colours for the other two, so each of the four kinds used
// here appears once.
TEST(ToastsTest, KindsHaveTheirSymbolsAndColours)
{
    EXPECT_EQ(toastSymbol(ToastKind::warning), "exclamationmark.triangle.fill");
    EXPECT_EQ(toastSymbol(ToastKind::error), "xmark.octagon.fill");
    EXPECT_EQ(toastColour(ToastKind::info), Theme::Colors::info);
    EXPECT_EQ(toastColour(ToastKind::success), Theme::Colors::success);
}

// A press as the window system delivers it: to the window, which finds the widget under it.
static void clickWindowAt(QWidget &window, QPoint at)
{
    // The window must have been shown, since windowHandle() is null until the native window
    // exists. A click sent straight to a widget would skip the search for the widget under the
    // pointer, which is what the test is about.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

TEST(ToastsTest, TheOverlayTakesOnlyTheAreaOfItsToasts)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    ToastCenter center;
    QWidget window;
    window.resize(900, 600);
    auto *beneath = new QPushButton("Beneath", &window);
    beneath->setGeometry(window.rect());
    int presses = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++presses; });
    // Made after the button, so it lies above it, and it covers the whole window: a press reaches
    // the button only where the overlay lets it through.
    auto *overlay = new ToastOverlay(center, &window);
    overlay->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    clickWindowAt(window, QPoint(40, 40));
    EXPECT_EQ(presses, 1) << "with no toasts every press goes through";

    center.showToast(ToastKind::info, "Copied", "The path is on the clipboard.");
    // Lets the new row be laid out before its geometry is read for the clicks.
    QCoreApplication::processEvents();
    ASSERT_EQ(overlay->rows().size(), 1);
    const QRect toast = overlay->rows()[0]->geometry();
    ASSERT_TRUE(QRect(window.rect()).contains(toast));
    clickWindowAt(window, QPoint(40, 40));
    // Level with the toast and 10 to its left, so the overlay must give way beside the row too,
    // not just above it. With the press before it, the count goes from 1 to 3.
    clickWindowAt(window, QPoint(toast.left() - 10, toast.center().y()));
    EXPECT_EQ(presses, 3) << "presses beside the toast reach the window";

    clickWindowAt(window, toast.center());
    EXPECT_EQ(presses, 3) << "the toast itself takes its presses";
    auto *close = overlay->rows()[0]->findChild<QAbstractButton *>();
    ASSERT_TRUE(close);
    // Clicks are given in window coordinates, so the middle of the button is mapped up from the
    // button's own.
    clickWindowAt(window, close->mapTo(&window, close->rect().center()));
    // The clock stands still in this test, so the list can empty only because of the press, not
    // because the toast's time ran out.
    ASSERT_TRUE(processEventsUntil([&] { return center.toasts().isEmpty(); }));
    clickWindowAt(window, toast.center());
    EXPECT_EQ(presses, 4) << "where the toast was is clickable again";
}

TEST(ToastsTest, ANewToastFadesInAndTheOthersStayAsTheyAre)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        ToastCenter center;
        QWidget window;
        window.resize(900, 600);
        auto *overlay = new ToastOverlay(center, &window);
        overlay->setGeometry(window.rect());
        window.show();
        center.showToast(ToastKind::success, "Repaired");
        ASSERT_EQ(overlay->rows().size(), 1);
        ManagerToastView *first = overlay->rows()[0];
        if (reduce) {
            EXPECT_EQ(first->appearance(), 1) << "shown at once";
            EXPECT_EQ(first->graphicsEffect(), nullptr);
            // The rest of the pass is about the fade, which does not take place with reduced
            // motion.
            continue;
        }
        EXPECT_EQ(first->appearance(), 0) << "a new toast starts unseen";
        QApplication::processEvents();
        // Grabbed while the toast is still fully transparent, as the picture of the bare window
        // for the comparison at the end.
        const QImage unseen = window.grab().toImage();
        clock->advance(std::chrono::milliseconds(100));
        const double part = first->appearance();
        EXPECT_GT(part, 0);
        EXPECT_LT(part, 1);
        // Comes in the middle of the first toast's fade, when rebuilding the rows would start that
        // fade over or cut it short.
        center.showToast(ToastKind::info, "Synced");
        ASSERT_EQ(overlay->rows().size(), 2);
        EXPECT_EQ(overlay->rows()[0], first) << "the shown toast keeps its view and its fade";
        EXPECT_EQ(overlay->rows()[1]->appearance(), 0);
        // Brings the first toast to 2.1 s, past its fade but well inside the 3.6 s it stays.
        clock->advance(std::chrono::seconds(2));
        EXPECT_TRUE(processEventsUntil([&] { return first->graphicsEffect() == nullptr; }));
        EXPECT_EQ(first->appearance(), 1);
        // Read only now, because the row has moved since it was added: it slid in and made room
        // for the second toast.
        const QPoint middle = first->geometry().center();
        EXPECT_NE(window.grab().toImage().pixelColor(middle), unseen.pixelColor(middle)) << "drawn once faded in";
    }
}


TEST(ToastsTest, AToastSlidesInFromTheRightEdgeAndBackOutWhenClosed)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        ToastCenter center;
        QWidget window;
        window.resize(900, 600);
        auto *overlay = new ToastOverlay(center, &window);
        overlay->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QUuid older = center.showToast(ToastKind::success, "Repaired", "Final Cut is ready.");
        center.showToast(ToastKind::info, "Synced");
        ASSERT_EQ(overlay->rows().size(), 2);
        ManagerToastView *top = overlay->rows()[0];
        ManagerToastView *bottom = overlay->rows()[1];
        if (!reduce) {
            // The clock has not moved since the toast was added, so this is its starting place.
            EXPECT_GE(bottom->x(), window.width()) << "it starts out past the right edge";
            clock->advance(std::chrono::milliseconds(80));
            ASSERT_TRUE(processEventsUntil([&] { return bottom->x() < window.width(); }));
            // 900 - 24 - 330 = 546 is the left edge of a settled toast, so part of the way in it
            // stands between 546 and 900.
            EXPECT_GT(bottom->x(), 900 - 24 - 330) << "on its way in";
            clock->advance(std::chrono::seconds(2));
            ASSERT_TRUE(processEventsUntil([&] { return bottom->graphicsEffect() == nullptr; }));
        }
        // Settled: the bottom-right corner, 24 in, stacked upwards 8 apart, the newest lowest.
        EXPECT_EQ(bottom->geometry().right(), 900 - 24 - 1);
        // QRect counts its last pixel as inside, hence the one less: 600 - 24 - 1 = 575. In the
        // same way, a row ending at 500 with the next starting at 509 has 8 free pixels between
        // them.
        EXPECT_EQ(bottom->geometry().bottom(), 600 - 24 - 1);
        EXPECT_EQ(top->geometry().right(), bottom->geometry().right());
        EXPECT_EQ(bottom->y() - top->geometry().bottom() - 1, 8);
        const QRect topPlace = top->geometry();

        // A guarded pointer, because the overlay deletes the row once it is out, and that moment
        // is awaited below.
        QPointer<ManagerToastView> leaving = bottom;
        center.dismissToast(center.toasts()[1].id);
        ASSERT_EQ(overlay->rows().size(), 1) << "gone from the list at once";
        EXPECT_EQ(overlay->rows()[0]->toast().id, older);
        if (!reduce) {
            // The list and rows() have dropped the toast already, but its widget lives on until
            // its transition ends.
            ASSERT_TRUE(leaving);
            EXPECT_TRUE(leaving->isVisible()) << "it leaves with its transition";
            clock->advance(std::chrono::milliseconds(80));
            // The wait handles events, which may delete the row, so the pointer is tested each
            // time before it is used.
            ASSERT_TRUE(processEventsUntil([&] { return leaving && leaving->x() > 900 - 24 - 330; }));
            EXPECT_LT(leaving->appearance(), 1);
            EXPECT_GT(top->y(), topPlace.y()) << "the others move down with it while it leaves";
            EXPECT_LT(top->geometry().bottom(), 600 - 24 - 1);
            clock->advance(std::chrono::seconds(2));
        }
        ASSERT_TRUE(processEventsUntil([&] { return leaving.isNull(); }));
        EXPECT_EQ(top->geometry().bottom(), 600 - 24 - 1) << "the rest are down once it is out";
    }
}

// A toast coming or going takes its place in the stack gradually: the older one above it rises as
// it comes in and sinks back as it goes, never in one step.
TEST(ToastsTest, TheOtherToastsMoveGraduallyWhenOneComesOrGoes)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    // Each step settles well inside the 3.6 s that the older toast stays.
    ScopedEffects effects(true);
    ToastCenter center;
    QWidget window;
    window.resize(900, 600);
    auto *overlay = new ToastOverlay(center, &window);
    overlay->setGeometry(window.rect());
    window.show();
    center.showToast(ToastKind::success, "Repaired");
    ManagerToastView *older = overlay->rows()[0];
    // All the steps of this test add up to 1960 ms.
    clock->advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(processEventsUntil([&] { return older->graphicsEffect() == nullptr; }));
    // The resting place of a lone toast, to which the older one must return at the end.
    const int alone = older->y();

    const QUuid newer = center.showToast(ToastKind::info, "Synced");
    EXPECT_EQ(older->y(), alone) << "no step the moment the new one is listed";
    clock->advance(std::chrono::milliseconds(80));
    // Waiting does not carry the motion further, since the clock stands at 80 ms. The row can
    // therefore be caught after it has left its place and before it has arrived.
    ASSERT_TRUE(processEventsUntil([&] { return older->y() < alone; }));
    // Upwards means a smaller y: from 520, a newer row 56 high and the gap of 8 put the older one
    // at 456.
    const int risen = alone - overlay->rows()[1]->height() - 8;
    EXPECT_GT(older->y(), risen) << "part of the way up";
    clock->advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(processEventsUntil([&] { return older->y() == risen; }));

    center.dismissToast(newer);
    // The mirror of the way in: the list is shorter at once, while the row keeps its place until
    // the clock moves.
    EXPECT_EQ(older->y(), risen) << "no step the moment the newer one is gone from the list";
    clock->advance(std::chrono::milliseconds(80));
    ASSERT_TRUE(processEventsUntil([&] { return older->y() > risen; }));
    EXPECT_LT(older->y(), alone) << "part of the way down";
    clock->advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(processEventsUntil([&] { return older->y() == alone; }));
}

// The overlay clips itself to its toasts, so presses beside them go through; a toast's shadow
// still falls round it on the window.
TEST(ToastsTest, AToastCastsItsShadowBesideItOverTheWindow)
{
    SteppedClock clock;
    ToastCenter center;
    QWidget window;
    // On pure white, with a lightness of 255, the faintest shadow shows as a lower value.
    fillWith(window, Qt::white);
    window.resize(900, 600);
    auto *overlay = new ToastOverlay(center, &window);
    overlay->setGeometry(window.rect());
    window.show();
    center.showToast(ToastKind::info, "Copied", "The path is on the clipboard.");
    center.showToast(ToastKind::success, "Repaired");
    // Long enough for both toasts to settle and short enough that neither has reached its 3.6 s.
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(overlay->rows().size(), 2);
    const QImage image = window.grab().toImage();
    for (const ManagerToastView *row : overlay->rows()) {
        const QRect toast = row->geometry();
        SCOPED_TRACE(row->toast().title.toStdString());
        EXPECT_LT(image.pixelColor(toast.left() - 6, toast.center().y()).lightness(), 255) << "beside";
        // For the upper toast this point lies in the gap of 8 between the rows, so the shadow has
        // to show there too.
        EXPECT_LT(image.pixelColor(toast.center().x(), toast.bottom() + 6).lightness(), 255) << "below";
        // An exact match with white, so the shadow must have ended completely 60 pixels out.
        EXPECT_EQ(image.pixelColor(toast.left() - 60, toast.center().y()), QColor(Qt::white)) << "past the blur";
    }
}
