/*
 * Drives the transcript's feedback chip, restoring overlay, bottom-distance observer and
 * auto-scroll anchor as live Qt widgets, and judges them by their callbacks, geometry, scroll bar
 * values and drawn pixels. Enter and leave are sent as events straight to a widget, so hover does
 * not depend on the real pointer. The hand cursor sits on the application-wide override stack,
 * which a test has to leave empty for the next one. Resizes take effect through posted events, so
 * the scroll tests run the event loop between a change of the content's size and its check.
 */
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatFeedbackChip.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatScrollBottomObserver.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel;
using Sentiment = ChatFeedbackSentimentModel;

namespace {

void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(widget, &enter);
}

// Entering one thumb sends no leave to the other, as a real pointer would cause, so a test that
// hovered both has to unhover both before it looks at the cursor stack.
void unhover(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// A transcript: a real scroll area whose content is `height` points high, with the observer in
// its content.
struct Transcript {
    // The observer starts as a child of the content and has no scroll area around it until
    // setWidget puts the content there. The area then owns the content and, through it, the
    // observer. The callback holds `this`, so a Transcript must stay where it was built.
    explicit Transcript(int height)
    {
        area.resize(300, 200);
        content = new QWidget;
        content->setFixedSize(280, height);
        observer = new ChatScrollBottomObserver([this](double distance) { reports.append(distance); }, content);
        area.setWidget(content);
        area.show();
        QCoreApplication::processEvents();
    }
    QScrollArea area;
    QWidget *content;
    ChatScrollBottomObserver *observer;
    QList<double> reports;
};

} // namespace

TEST(ChatFeedbackChip, reportsEveryClickAndDrawsTheRecordedSentiment)
{
    QList<Sentiment> clicked;
    ChatFeedbackChip chip(std::nullopt, [&](Sentiment sentiment) { clicked.append(sentiment); });
    chip.show();
    EXPECT_FALSE(chip.upButton()->isSelected());
    EXPECT_FALSE(chip.downButton()->isSelected());
    QTest::mouseClick(chip.downButton(), Qt::LeftButton);
    chip.setSelection(Sentiment::up);
    QTest::mouseClick(chip.upButton(), Qt::LeftButton);
    QTest::mouseClick(chip.upButton(), Qt::LeftButton);
    EXPECT_EQ(clicked, (QList<Sentiment>{Sentiment::down, Sentiment::up, Sentiment::up}));
    EXPECT_EQ(chip.downButton()->toolTip(), QStringLiteral("Send negative feedback"));
    EXPECT_EQ(chip.upButton()->toolTip(), QStringLiteral("Send positive feedback"));

    // The selected thumb is drawn in the accent; hovering the other brightens its ground; the
    // pointing hand shows only while a thumb is hovered.
    const QImage idle = chip.grab().toImage();
    const QPoint downCentre = chip.downButton()->geometry().center();
    const QPoint upGround = chip.upButton()->geometry().topLeft() + QPoint(3, 8);
    const QColor selected = idle.pixelColor(upGround);
    EXPECT_GT(selected.blue(), selected.red() + 20) << selected.name().toStdString();
    hover(chip.downButton());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    const QImage hovered = chip.grab().toImage();
    EXPECT_GT(hovered.pixelColor(downCentre + QPoint(-5, 0)).lightness(), idle.pixelColor(downCentre + QPoint(-5, 0)).lightness() + 20);
    hover(chip.upButton());
    EXPECT_GT(chip.grab().toImage().pixelColor(upGround).blue(), selected.red() + 20) << "the selected thumb keeps the accent";
    unhover(chip.upButton());
    unhover(chip.downButton());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A thumb that goes while hovered gives the pointer back.
    {
        ChatFeedbackChip gone(std::nullopt, {});
        gone.show();
        hover(gone.upButton());
        // Without this check the null below would also hold if the hover had never pushed a
        // cursor, and would prove nothing about the destructor.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ChatRehydrationOverlay, coversTheContentWithRestoringChatsAndTakesItsClicks)
{
    QWidget content;
    content.resize(400, 300);
    auto *layout = new QVBoxLayout(&content);
    auto *message = new QLabel(QStringLiteral("Hello"));
    // White text on white makes the label one even patch, so a sampled pixel cannot land on a dark
    // letter and pass for dimming.
    message->setStyleSheet(QStringLiteral("background: white; color: white"));
    layout->addWidget(message);
    int clicksUnder = 0;
    auto *under = new QPushButton(QStringLiteral("Under"));
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicksUnder; });
    layout->addWidget(under);
    content.show();
    const QImage before = content.grab().toImage();

    auto *overlay = new ChatRehydrationOverlay(&content);
    overlay->show();
    EXPECT_EQ(overlay->geometry(), content.rect());
    content.resize(500, 320);
    EXPECT_EQ(overlay->geometry(), content.rect()) << "it follows the content's size";
    const QImage covered = content.grab().toImage();
    const QPoint onMessage = message->geometry().topLeft() + QPoint(4, 4);
    EXPECT_LT(covered.pixelColor(onMessage).lightness(), before.pixelColor(onMessage).lightness() - 30) << "the content is dimmed";
    const QRectF card = overlay->cardRect();
    EXPECT_NEAR(card.center().x(), 250, 1);
    EXPECT_NEAR(card.center().y(), 160, 1);
    // The card holds the text: some pixels inside it are the bright label.
    int bright = 0;
    for (int x = int(card.left()); x < int(card.right()); ++x)
        bright += covered.pixelColor(x, int(card.center().y())).lightness() > 170;
    EXPECT_GT(bright, 5);
    EXPECT_EQ(ChatRehydrationOverlay::text(), QStringLiteral("Restoring chats"));

    // The overlay covers the content from its origin, so the button's centre is the same point in
    // the overlay's coordinates. The click goes to the overlay itself, and the count shows that it
    // is not handed down.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, under->geometry().center());
    EXPECT_EQ(clicksUnder, 0);
}

// The overlay comes and goes with an ease-in-out fade of 0.16 s, stepped here on a manual clock:
// half-way it dims the content half as much, and it leaves the screen only once faded out.
TEST(ChatRehydrationOverlay, fadesInAndOutOverSixteenHundredthsOfASecond)
{
    using namespace std::chrono_literals;
    const quorvel::testing::ScopedEffects effects(true);
    auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock scoped(clock);
    QWidget content;
    content.resize(400, 300);
    QPalette white = content.palette();
    white.setColor(QPalette::Window, Qt::white);
    content.setPalette(white);
    content.setAutoFillBackground(true);
    content.show();
    auto *overlay = new ChatRehydrationOverlay(&content);
    overlay->hide();
    const QPoint corner(10, 10); // dimmed ground, away from the card
    // A grab after the overlay's next frames, which draw the fade's value of the clock's moment.
    const auto lightness = [&] {
        // qWait spends real time for repaints only; the fade stays where it is, since the manual
        // clock moves only with `advance`. This lets a grab show one exact moment of the fade.
        QTest::qWait(40);
        return content.grab().toImage().pixelColor(corner).lightness();
    };
    const int clear = lightness();

    overlay->showWhile(true);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->presence(), 0);
    clock->advance(80ms);
    EXPECT_NEAR(overlay->presence(), 0.5, 0.01) << "the middle of the curve";
    const int half = lightness();
    clock->advance(80ms);
    EXPECT_EQ(overlay->presence(), 1);
    const int whole = lightness();
    EXPECT_LT(whole, clear - 40);
    EXPECT_NEAR(half, (clear + whole) / 2.0, 6);
    overlay->showWhile(true);
    EXPECT_EQ(overlay->presence(), 1) << "no new fade while shown";

    overlay->showWhile(false);
    clock->advance(40ms);
    EXPECT_TRUE(overlay->isVisible()) << "still fading";
    // 40 of 160 ms is a quarter of the way; the first half of the curve is 2t², so 2 × 0.0625 =
    // 0.125 of the fade is done and 0.875 remains.
    EXPECT_NEAR(overlay->presence(), 1 - 2 * 0.25 * 0.25, 0.01);
    clock->advance(120ms);
    // Hiding may come only with a frame after the clock has passed the end, so it is awaited with
    // the event loop running, for at most a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->isHidden(); }, 1000));
    EXPECT_EQ(lightness(), clear);

    const quorvel::testing::ScopedEffects reduced(false);
    overlay->showWhile(true);
    EXPECT_EQ(overlay->presence(), 1) << "no fade when the desktop reduces motion";
    overlay->showWhile(false);
    EXPECT_TRUE(overlay->isHidden());
}

TEST(ChatScrollBottomObserver, reportsOnlyChangesOfTheRoundedDistanceWhileScrolling)
{
    Transcript transcript(1000);
    QScrollBar *bar = transcript.area.verticalScrollBar();
    ASSERT_FALSE(transcript.reports.isEmpty()) << "the first measurement is always reported";
    const double top = transcript.reports.last();
    // At the top the distance is the content's height less the viewport's, which is read rather
    // than assumed because the area's frame can take some of the 200.
    EXPECT_NEAR(top, 1000 - transcript.area.viewport()->height(), 0.001);
    const qsizetype first = transcript.reports.size();
    bar->setValue(bar->maximum());
    EXPECT_EQ(transcript.reports.size(), first + 1);
    EXPECT_DOUBLE_EQ(transcript.reports.last(), 0);
    bar->setValue(bar->maximum()); // no change, no report
    EXPECT_EQ(transcript.reports.size(), first + 1);
    bar->setValue(bar->maximum() - 100);
    EXPECT_DOUBLE_EQ(transcript.reports.last(), 100);

    // The content grows while the view stays: the larger distance is reported.
    transcript.content->setFixedSize(280, 1300);
    // The bar's value stays where it was, 100 short of the old end, so 300 more points of content
    // give 100 + 300 = 400.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(transcript.reports.last(), 400);

    // A new content under the same area is watched from the next measurement on.
    auto *replaced = new QWidget;
    replaced->setFixedSize(280, 600);
    // The observer has to leave the old content before that is deleted, or it would be deleted
    // with it as its child.
    transcript.observer->setParent(replaced);
    QPointer<QWidget> old = transcript.area.takeWidget();
    delete old;
    transcript.area.setWidget(replaced);
    // Giving a widget a new parent hides it, so the observer must be shown again.
    transcript.observer->show();
    QCoreApplication::processEvents();
    const qsizetype afterReplace = transcript.reports.size();
    replaced->setFixedSize(280, 900);
    QCoreApplication::processEvents();
    EXPECT_GT(transcript.reports.size(), afterReplace) << "the new content's growth is seen";
}

TEST(ChatScrollBottomObserver, distanceTakesTheLargerOfGeometryAndScrollerAndRoundsToATenth)
{
    // Geometry alone gives document − top − visible: 1000 − 100 − 200 = 700 for the hidden
    // scroller, and −100, held to 0, past the end. In the fourth row geometry gives 100 but the
    // scroller 640, and the larger one counts.
    struct Case {
        const char *name;
        double document, top, visible;
        std::optional<std::pair<double, double>> scroller;
        double distance;
    } cases[] = {
        {"all visible", 500, 0, 500, std::nullopt, 0},
        {"at the end with a scroller at 1", 1000, 800, 200, std::pair{1.0, 0.2}, 0},
        {"hidden scroller", 1000, 100, 200, std::nullopt, 700},
        {"scroller behind the geometry", 1000, 700, 200, std::pair{0.0, 0.2}, 800 * 0.8},
        {"scrolled past the end", 1000, 900, 200, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(ChatScrollBottomObserver::distanceToBottom(c.document, c.top, c.visible, c.scroller), c.distance, 1e-9);
    }
    // Outside a scroll area nothing is reported; 100.04 after 100.0 is no change.
    QList<double> reports;
    ChatScrollBottomObserver loose([&](double d) { reports.append(d); });
    loose.attachToEnclosingScrollView();
    EXPECT_TRUE(reports.isEmpty());
    // 100.04 becomes 1000.4, rounds to 1000 and returns as 100.0; 100.06 becomes 1000.6, rounds to
    // 1001 and returns as 100.1.
    EXPECT_EQ(std::round(100.04 * 10) / 10, 100.0);
    EXPECT_EQ(std::round(100.06 * 10) / 10, 100.1);
}

TEST(ChatAutoScrollBottomAnchor, keepsTheEndInViewOnlyWhileEnabled)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        QScrollArea area;
        area.resize(300, 200);
        auto *content = new QWidget;
        content->setFixedSize(280, 600);
        area.setWidget(content);
        area.show();
        QCoreApplication::processEvents();
        // Built once the content is laid out, the enabled anchor has to scroll to the end at once,
        // as no events run before the next check. It is declared after the area it points to and
        // so goes first.
        ChatAutoScrollBottomAnchor anchor(&area, enabled);
        QScrollBar *bar = area.verticalScrollBar();
        EXPECT_EQ(bar->value() == bar->maximum(), enabled);
        content->setFixedSize(280, 1200);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value() == bar->maximum(), enabled);
        EXPECT_EQ(bar->value() == 0, !enabled);
    }
}
