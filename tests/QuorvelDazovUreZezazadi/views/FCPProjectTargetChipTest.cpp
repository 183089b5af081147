/*
 * Exercises the project target chip and its popover against the fixture's model and a fake broker.
 * Opening the chip starts an inventory reload whose reply the broker holds, so a test sets the
 * events and ends the refresh on the model itself, and sees each state in between. Choosing a row
 * closes the popover and sends the target through the broker, where the recorded calls are
 * checked. Other tests read painted pixels, screen geometry, the scroll position and the timing of
 * the update badge, the last on a manual clock.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAssetsAccordion.h"
#include "QuorvelDazovUreZezazadi/views/FCPProjectTargetChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

class FCPProjectTargetChipTest : public PanelModelTest {
protected:
    // Makes the chip clickable: the workspace is bound and the user signed in. Holding the
    // inventory call keeps a reload pending, so no reply overwrites the events a test sets. The
    // refresh then ends only when the test clears the refreshing flag.
    void readyTarget()
    {
        bindReadyWorkspace();
        model->workflowAuth().setState(QuorvelWorkflowAuthModel::State::authenticated(QStringLiteral("ana@example.com")));
        broker->hold(QStringLiteral("readProjectTargetInventory"));
    }
    static QuorvelFinalCutLibraryInventoryReply::Event event(const QString &name, std::optional<QString> path,
                                                             QStringList projects)
    {
        QuorvelFinalCutLibraryInventoryReply::Event e;
        e.name = name;
        e.path = std::move(path);
        e.projects = std::move(projects);
        return e;
    }
    // Collects the label texts at any depth, hidden labels included, so it tells what the popover
    // contains and not what is scrolled into view. The popover must exist, so open the chip first.
    static QStringList popoverTexts(const FCPProjectTargetChip &chip)
    {
        QStringList texts;
        for (const QLabel *label : chip.popover()->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts;
    }
    // Runs the kit's delayed calls that the manual clock released.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        drain();
    }
};

TEST_F(FCPProjectTargetChipTest, EnabledOnlyForAReadySettledWorkspace)
{
    FCPProjectTargetChip chip(model.get(), false);
    EXPECT_FALSE(chip.chipButton()->isEnabled());
    EXPECT_DOUBLE_EQ(chip.chipButton()->drawnOpacity(), 0.62);
    readyTarget();
    EXPECT_TRUE(chip.chipButton()->isEnabled());
    // Settling disables the chip even though the workspace stays bound and the user signed in.
    model->setIsWorkspaceSettling(true);
    EXPECT_FALSE(chip.chipButton()->isEnabled());
    model->setIsWorkspaceSettling(false);

    FCPProjectTargetChip compact(model.get(), true);
    EXPECT_TRUE(compact.titleText().isEmpty());
    EXPECT_LT(compact.width(), chip.width()) << "no title and no chevron";
}

TEST_F(FCPProjectTargetChipTest, TheStatusIsTheSystemGreenWhenReadyElseTheSystemOrange)
{
    // The order matters: readyTarget() is not undone between cases, so the not ready case has to
    // come first.
    const struct {
        const char *name;
        bool ready;
        QColor system;
    } cases[] = {
        {"not ready", false, QColor(255, 159, 10)},
        {"ready", true, QColor(48, 209, 88)}, // from here on the workspace stays ready
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ready)
            readyTarget();
        FCPProjectTargetChip chip(model.get(), false);
        chip.resize(chip.sizeHint());
        // Black adds nothing when the chip is blended over it, so a colour drawn at opacity 0.62
        // shows up as 0.62 times its channels. The formula below relies on that.
        QImage drawn(chip.size(), QImage::Format_ARGB32);
        drawn.fill(Qt::black);
        chip.render(&drawn);
        // The strongest pixel of the status's own hue: its leading channel above the other two, which
        // neither the accent nor the secondary text has.
        const auto channel = [](const QColor &colour, int i) {
            return i == 0 ? colour.redF() : i == 1 ? colour.greenF() : colour.blueF();
        };
        // The channel that dominates the expected colour: green is index 1, and red, which leads
        // in orange, is index 0.
        const int lead = c.ready ? 1 : 0;
        QColor strongest(Qt::black);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor p = drawn.pixelColor(x, y);
                // The green must lead with red under blue, as in 48, 209, 88. The orange must lead
                // green and exceed blue by more than 40, as in 255, 159, 10, which shuts out
                // greyish pixels.
                const bool ofTheHue = c.ready ? p.green() > std::max(p.red(), p.blue()) && p.red() < p.blue()
                                              : p.red() > std::max(p.green(), p.blue() + 40);
                if (ofTheHue && channel(p, lead) > channel(strongest, lead))
                    strongest = p;
            }
        // A glyph pixel is the chip's own faint fill f (read above the first glyph) blended towards the
        // status colour at the chip's drawn opacity (0.62 while not ready, so disabled): p = f + k (o c - f), with k at most the glyph's 0.9.
        const QColor fill = drawn.pixelColor(11, 1);
        const double o = chip.chipButton()->drawnOpacity();
        // Solves p = f + k (o c - f) for k on the leading channel. With f = 0, o = 0.62 and c = 1,
        // a pixel of 0.558 gives k = 0.9.
        const double k = (channel(strongest, lead) - channel(fill, lead)) / (o * channel(c.system, lead) - channel(fill, lead));
        // Guards against having found no glyph: strongest would still be black, and k would come
        // out at zero or below.
        ASSERT_GT(k, 0.5);
        EXPECT_LE(k, 0.9 + 0.02) << "at opacity 0.9";
        // The k taken from one channel must explain all three, within 6 of 255 steps for rounding.
        // A wrong hue with the right brightness fails here.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(channel(strongest, i), channel(fill, i) + k * (o * channel(c.system, i) - channel(fill, i)), 6 / 255.0)
                << "channel " << i;
    }
}

TEST_F(FCPProjectTargetChipTest, OpeningRefreshesAndListsProjectsWithUnusableEventsDisabled)
{
    readyTarget();
    FCPProjectTargetChip chip(model.get(), false);
    chip.chipButton()->click();
    EXPECT_TRUE(chip.showsMenu());
    EXPECT_TRUE(settle([&] { return broker->calls(QStringLiteral("readProjectTargetInventory")).size() == 1; }))
        << "opening always reloads the list";
    EXPECT_TRUE(popoverTexts(chip).contains(QStringLiteral("Loading projects…")));
    // Rows are found by object name, which equals their title.
    auto *refresh = chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_FALSE(refresh->isEnabled()) << "a refresh already runs";
    EXPECT_TRUE(refresh->findChild<FCPMiniSpinner *>()) << "its small progress indicator";

    // The second path is only whitespace and must count as no path, so its project is still listed
    // but cannot be chosen.
    model->setProjectTargetInventoryEvents({event(QStringLiteral("Day 1"), QStringLiteral("/Lib/Day 1"), {"Rough", "Fine"}),
                                            event(QStringLiteral("Day 2"), QStringLiteral("  \n"), {"Selects"})});
    model->setIsRefreshingProjectTargetInventory(false);
    const QStringList texts = popoverTexts(chip);
    for (const char *text : {"Library scope", "Day 1", "Rough", "Fine", "Day 2", "Selects", "Refresh"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Rough"))->isEnabled());
    EXPECT_FALSE(chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Selects"))->isEnabled())
        << "an event without a path cannot be targeted";
    // Every row, its symbol too, speaks in the panel's default font, the 13 of its settings rows.
    for (const char *name : {"Library scope", "Rough", "Refresh"})
        for (const QLabel *label : chip.popover()->findChild<FCPStyledButton *>(QString::fromUtf8(name))->findChildren<QLabel *>()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(label->font().pixelSize(), 13) << qPrintable(label->text());
        }

    // The popover closes at once, but the call reaches the broker asynchronously, hence the
    // settle().
    chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Rough"))->click();
    EXPECT_FALSE(chip.showsMenu());
    EXPECT_TRUE(settle([&] { return broker->calls(QStringLiteral("setTurnTarget")).size() == 1; }));
}

TEST_F(FCPProjectTargetChipTest, AProjectRowTargetsItsOwnEventWhenTwoShareAName)
{
    readyTarget();
    FCPProjectTargetChip chip(model.get(), false);
    // Finding the event by its name would give Cut B the first Day 1, whose path is blank. The row
    // has to carry its own event, and the path in the request proves which one was used.
    model->setProjectTargetInventoryEvents({event(QStringLiteral("Day 1"), QStringLiteral("   "), {"Cut A"}),
                                            event(QStringLiteral("Day 1"), QStringLiteral("/Lib/Day 1 (2)"), {"Cut B"})});
    chip.chipButton()->click();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("readProjectTargetInventory")).size() == 1; }));
    model->setIsRefreshingProjectTargetInventory(false);
    EXPECT_FALSE(chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Cut A"))->isEnabled());
    chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Cut B"))->click();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("setTurnTarget")).size() == 1; }));
    EXPECT_TRUE(broker->calls(QStringLiteral("setTurnTarget")).first().requestData.contains("/Lib/Day 1 (2)"));
}

TEST_F(FCPProjectTargetChipTest, ThePopoverStaysOnTheScreenBesideAChipInTheComposerAtItsBottom)
{
    readyTarget();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right() and bottom() lie one pixel inside the edge, so the + 1 gives the true edge.
    // Subtracting 120 and 40 then puts the window of that size flush in the corner, with no room
    // below the chip.
    const struct {
        const char *name;
        QPoint window;
        bool below;
    } cases[] = {{"room below", screen.topLeft() + QPoint(20, 20), true},
                 {"composer at the bottom right", QPoint(screen.right() + 1 - 120, screen.bottom() + 1 - 40), false}};
    for (const auto &place : cases) {
        SCOPED_TRACE(place.name);
        QWidget window;
        window.setGeometry(QRect(place.window, QSize(120, 40)));
        // The window owns the chip, which is deleted with it at the end of each pass.
        auto *chip = new FCPProjectTargetChip(model.get(), false, &window);
        chip->move(4, 8);
        window.show();
        chip->openMenu();
        // The list arrives once the popover shows, and grows it.
        model->setProjectTargetInventoryEvents(
            {event(QStringLiteral("Day 1"), QStringLiteral("/Lib/Day 1"), {"Rough", "Fine", "Selects", "Stringout"})});
        model->setIsRefreshingProjectTargetInventory(false);
        // Read after the list has grown. A popover placed above the chip must move its top up as
        // it grows, or it would cover the chip and leave the gap wrong.
        const QRect drawn = chip->popover()->frameGeometry();
        const QRect anchor(chip->mapToGlobal(QPoint(0, 0)), chip->size());
        EXPECT_TRUE(screen.contains(drawn)) << "on the screen";
        if (place.below) {
            // bottom() is one pixel short of the edge, so + 1 reaches it and 4 is the gap. A chip
            // at y 28 and 24 high has bottom() 51, and its popover starts at 56.
            EXPECT_EQ(drawn.top(), anchor.bottom() + 1 + 4);
            EXPECT_EQ(drawn.left(), anchor.left());
        } else {
            EXPECT_EQ(drawn.bottom() + 1, anchor.top() - 4) << "above the chip";
        }
        chip->popover()->hide();
    }
}

TEST_F(FCPProjectTargetChipTest, TheReloadThatOpeningStartsKeepsTheListWhereTheUserScrolledIt)
{
    readyTarget();
    QStringList projects;
    for (int i = 0; i < 40; ++i)
        projects.append(QStringLiteral("Cut %1").arg(i));
    model->setProjectTargetInventoryEvents({event(QStringLiteral("Day 1"), QStringLiteral("/Lib/Day 1"), projects)});
    FCPProjectTargetChip chip(model.get(), false);
    chip.show();
    chip.chipButton()->click();
    // Looks the bar up on each call, since a reload may replace the scroll area and leave a stored
    // pointer dangling.
    const auto listBar = [&chip]() -> QScrollBar * {
        auto *list = chip.popover()->findChild<QScrollArea *>();
        return list ? list->verticalScrollBar() : nullptr;
    };
    ASSERT_NE(listBar(), nullptr);
    // The scroll range is known only after layout has run, so events are processed before
    // maximum() is read.
    QCoreApplication::processEvents();
    ASSERT_GT(listBar()->maximum(), 0) << "forty projects scroll inside 280 points";
    // The middle is chosen so that a jump to either end would show.
    listBar()->setValue(listBar()->maximum() / 2);
    const int scrolled = listBar()->value();

    // The reload ends, with one project more.
    projects.append(QStringLiteral("Cut 40"));
    model->setProjectTargetInventoryEvents({event(QStringLiteral("Day 1"), QStringLiteral("/Lib/Day 1"), projects)});
    model->setIsRefreshingProjectTargetInventory(false);
    // Carries out pending deleteLater() calls, so findChild() cannot return a widget that is
    // already given up. The events processed next lay out the new rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chip.popover()->findChild<FCPStyledButton *>(QStringLiteral("Cut 40")));
    EXPECT_EQ(listBar()->value(), scrolled);

    // Opened again, the list starts at its top.
    chip.popover()->hide();
    EXPECT_FALSE(chip.showsMenu());
    // Nothing resets the position but the reopening itself: the model still has all 41 projects,
    // so the list could still scroll.
    chip.chipButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(listBar()->value(), 0);
    chip.popover()->hide();
}

TEST_F(FCPProjectTargetChipTest, AnEmptyInventoryAfterRefreshSaysSo)
{
    readyTarget();
    FCPProjectTargetChip chip(model.get(), false);
    chip.openMenu();
    // No events were set, so ending the refresh leaves an empty inventory, which must read as a
    // result and no longer as loading.
    model->setIsRefreshingProjectTargetInventory(false);
    EXPECT_TRUE(popoverTexts(chip).contains(QStringLiteral("No projects found")));
    // This loop checks nothing when no label matches, which is why the text is looked for first.
    // The message is at least as tall as the 280 in which a full list scrolls.
    for (const QLabel *label : chip.popover()->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("No projects found")) {
            EXPECT_GE(label->minimumHeight(), 280);
        }
    }
}

TEST_F(FCPProjectTargetChipTest, UpdatedBadgeRisesRestsFadesAndRestartsOnANewTick)
{
    readyTarget();
    // The badge moves up from the chip, so the chip sits 40 down in a real, shown window.
    QWidget window;
    auto *chip = new FCPProjectTargetChip(model.get(), false, &window);
    chip->move(20, 40);
    window.resize(300, 100);
    window.show();

    model->setProjectTargetAutoUpdateTick(0);
    EXPECT_FALSE(chip->showUpdatedToast()) << "a tick of 0 shows no badge";
    model->setProjectTargetAutoUpdateTick(1);
    EXPECT_TRUE(chip->showUpdatedToast());
    EXPECT_DOUBLE_EQ(chip->updatedToastOpacity(), 1);
    // The rise is over by 350 ms and leaves the badge 12 above its start, where it rests.
    advance(350ms);
    EXPECT_DOUBLE_EQ(chip->updatedToastOffset(), -12);

    advance(1000ms);
    // The second tick comes 1350 ms after the first. The next check is 2350 ms after the first
    // tick but only 1000 ms after the second, so a timer left over from the first run would show
    // as a faded or missing badge.
    model->setProjectTargetAutoUpdateTick(2); // within the resting time: the sequence starts again
    advance(1000ms);
    EXPECT_TRUE(chip->showUpdatedToast());
    EXPECT_DOUBLE_EQ(chip->updatedToastOpacity(), 1) << "the restarted badge still rests";
    // The steps are kept apart so that drain() runs what the first one released before the clock
    // moves on. By 2300 ms after the second tick the badge is transparent and has risen from 12 to
    // 18.
    advance(800ms);
    advance(500ms);
    EXPECT_DOUBLE_EQ(chip->updatedToastOpacity(), 0);
    EXPECT_DOUBLE_EQ(chip->updatedToastOffset(), -18);
    // A fully faded badge still counts as shown; a further delayed call removes it, and needs the
    // clock to move once more.
    advance(1ms);
    EXPECT_FALSE(chip->showUpdatedToast());
}

} // namespace
