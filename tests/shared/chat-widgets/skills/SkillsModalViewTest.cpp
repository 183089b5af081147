/*
 * Tests the modal that lists the slash commands and plays a typing demonstration: its demo
 * records, rows, text styles, timing and painted motions. The base fixture swaps in a hand-moved
 * clock and clears the stored help setting around each test, so the demonstration moves on only
 * when a test advances time. Each demonstration step is scheduled when the one before it runs,
 * which is why time is moved in step-sized amounts with the event loop drained after each. The
 * motion tests build on the same fixture, switch the interface effects on and compare grabbed
 * pixels with the values the easing curves give partway through.
 */
#include "shared/chat-widgets/skills/SkillsModalView.h"

#include "shared/config/UserSettings.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include "tests/testkit/TestEnvironment.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ManualClock.h"

#include "shared/ui-kit/SlideFadeSlot.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QFontInfo>
#include <QLabel>

#include <cmath>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The fixture removes this key before and after each test. If it stopped matching the key the
// setting is stored under, the "never stored" case would depend on what ran earlier.
const QString kHelpKey = QStringLiteral("FeatureFlags.UserSettings.showSkillsModalHelp");

// Builds a definition in which only the command text matters; the other fields are filler the
// record tests never compare.
SlashCommandDefinition command(const char *text)
{
    // The text is read as Latin-1, so a command outside that range would need a different
    // conversion.
    return {QString::fromLatin1(text), QStringLiteral("blurb"), QStringLiteral("instruction"), true};
}

// Members are built in declaration order, and the clock has to exist before the scoped override
// that takes it.
class SkillsModalViewTest : public ::testing::Test {
protected:
    SkillsModalViewTest() : clock(std::make_shared<ManualClock>()), scopedClock(clock) { forgetHelpSetting(); }
    // Clears again on the way out, because toggling the help or setting the flag leaves a stored
    // value that the next test would otherwise start with.
    ~SkillsModalViewTest() override { forgetHelpSetting(); }
    static void forgetHelpSetting()
    {
        // An absent key is left alone, so a run that never stored the setting makes no removal.
        if (UserDefaults::standard()->object(kHelpKey))
            UserDefaults::standard()->remove(kHelpKey);
    }
    void drain()
    {
        // Several turns, because an event handled in one turn may post another that only a later
        // turn delivers.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }
    // Moves the clock once, then lets due work run. Work scheduled while draining counts from the
    // new time, so one large advance does not play several chained steps: two 45 ms calls type two
    // characters where a single 90 ms call would not.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        drain();
    }

    std::shared_ptr<ManualClock> clock;
    // Must stay below clock: declared first, it would be initialised from a shared pointer that is
    // not yet constructed.
    ScopedSharedClock scopedClock;
};

TEST_F(SkillsModalViewTest, DemonstrationRecords)
{
    struct Case {
        const char *name;
        QList<SlashCommandDefinition> visible;
        // The full demo lines expected for the visible list, in the order they are to play.
        QStringList fullTexts;
    };
    // The result follows the demo's own order, not the order of the visible list: "/coach" is
    // fourth in the first input and comes out first. Commands without a demo record, such as
    // "/vfx", are dropped while another one matches. When none matches, the first visible command
    // stands in with its bare name, and an empty list gives no examples at all.
    const Case cases[] = {
        {"all four present, in demo order",
         {command("/music"), command("/zooms"), command("/clip"), command("/coach"), command("/vfx")},
         {"/coach let's chat about a new TikTok idea", "/clip find the best 30s from my latest recording", "/zooms",
          "/music chill lo-fi please"}},
        {"some missing", {command("/vfx"), command("/zooms")}, {"/zooms"}},
        {"none of them", {command("/vfx"), command("/copy")}, {"/vfx"}},
        {"empty list", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList texts;
        for (const SkillsDemoExample &example : buildSkillsDemoExamples(c.visible))
            texts.append(example.fullText());
        EXPECT_EQ(texts, c.fullTexts);
    }
    // A cycle: 350 ms, 45 ms per character, 800 ms, 2.2 s of bubble, 500 ms.
    std::chrono::milliseconds total{0};
    // For "/zooms", six characters: 350 + 6 × 45 + 800 + 2200 + 500 = 4120 ms.
    for (const SkillsDemoStep &step : skillsDemoCycle(QStringLiteral("/zooms")))
        total += step.hold;
    EXPECT_EQ(total, 4120ms);
    // Characters as a reader sees them: a flag and an accented letter are typed whole.
    QStringList typed;
    // Nine frames: one empty, six typed, then two empty ones for the bubble and the closing pause.
    // The 800 ms wait has no frame of its own; it lengthens the hold of the last character.
    // Stepping by UTF-16 unit would split the flag, which takes four units, and the accented
    // letter, which takes two.
    for (const SkillsDemoStep &step : skillsDemoCycle(QStringLiteral("/a 🇩🇪 e\u0301")))
        typed.append(step.frame.typedText);
    EXPECT_EQ(typed, (QStringList{"", "/", "/a", "/a ", "/a 🇩🇪", "/a 🇩🇪 ", "/a 🇩🇪 e\u0301", "", ""}));
}

TEST_F(SkillsModalViewTest, RowsOfferInsertionOnlyWithACallback)
{
    QList<SlashCommandDefinition> inserted;
    int dismissals = 0;
    // A callable callback is what gives the rows their insert buttons; the modal built further
    // down with an empty one has none.
    SkillsModalView modal([&](const SlashCommandDefinition &skill) { inserted.append(skill); },
                          SkillsModalView::Flavor::finalCutPanel);
    QObject::connect(&modal, &SkillsModalView::dismissed, [&] {
        EXPECT_EQ(inserted.size(), 1); // the insert runs before the modal closes
        ++dismissals;
    });
    const QList<SlashCommandDefinition> &visible = SlashCommandRegistry::visibleCommands();
    ASSERT_EQ(modal.rows().size(), visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        EXPECT_EQ(modal.rows().at(i)->command().command, visible.at(i).command);
        // Asserted rather than expected, because the next statement dereferences the button.
        ASSERT_TRUE(modal.rows().at(i)->insertButton());
        EXPECT_EQ(modal.rows().at(i)->insertButton()->accessibleName(),
                  QStringLiteral("Insert ") + visible.at(i).command + QStringLiteral(" into chat"));
    }
    // Row 2 needs at least three visible commands. One click has to produce one insertion and one
    // dismissal, carrying the definition of that same row.
    modal.rows().at(2)->insertButton()->click();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first().command, visible.at(2).command);
    EXPECT_EQ(inserted.first().systemInstruction, visible.at(2).systemInstruction);
    EXPECT_EQ(dismissals, 1);

    // Between every two rows a divider inset 70 from the leading edge, none after the last.
    modal.resize(560, 3000);
    modal.show();
    drain();
    // Pixels are read at widget coordinates, which holds at a device pixel ratio of 1. The
    // 3000-pixel height is there to keep the rows on screen, so that each row's lower edge can be
    // sampled.
    const QImage picture = modal.grab().toImage();
    const QRgb ground = SkillsModalView::backgroundColor(SkillsModalView::Flavor::finalCutPanel).rgb();
    EXPECT_EQ(picture.pixel(2, 2), ground) << "the panel's own opaque background";
    EXPECT_EQ(picture.pixel(modal.width() - 3, modal.height() - 3), ground);
    int dividers = 0;
    for (qsizetype i = 0; i < modal.rows().size(); ++i) {
        const SkillRowView *row = modal.rows().at(i);
        // A row's height is one past its last line of pixels, so this is the line directly beneath
        // the row, where a divider would be painted.
        const int below = row->mapTo(&modal, QPoint(0, row->height())).y();
        // Column 200 lies well inside a divider. Background colour there means no divider, and the
        // row is skipped without failing; the count after the loop is what catches a missing one.
        if (picture.pixel(200, below) == ground)
            continue;
        ++dividers;
        EXPECT_LT(i + 1, modal.rows().size()) << "no divider after the last row";
        EXPECT_EQ(picture.pixel(69, below), ground);
        EXPECT_NE(picture.pixel(70, below), ground);
    }
    EXPECT_EQ(dividers, modal.rows().size() - 1);
    // The texts keep 14 + 14 from the insert button (the flexible space with the row's spacing on
    // both sides), and 14 + 20 from the row's end where there is no button.
    const auto blurbOf = [](const SkillRowView *row) -> QLabel * {
        // Finds the label by its text, so it gives null if the row shows the blurb in any altered
        // form.
        for (QLabel *label : row->findChildren<QLabel *>())
            if (label->text() == row->command().blurb)
                return label;
        return nullptr;
    };
    const SkillRowView *first = modal.rows().first();
    QLabel *blurb = blurbOf(first);
    ASSERT_TRUE(blurb);
    // The mapped point is the blurb's right edge in row coordinates. The gap is a minimum, since
    // the flexible space may take up more.
    EXPECT_GE(first->insertButton()->geometry().left() - (blurb->mapTo(first, QPoint(blurb->width(), 0)).x()), 28);

    SkillsModalView browseOnly({}, SkillsModalView::Flavor::editor);
    for (SkillRowView *row : browseOnly.rows())
        EXPECT_FALSE(row->insertButton());
    browseOnly.resize(560, 3000);
    browseOnly.show();
    drain();
    const SkillRowView *plain = browseOnly.rows().first();
    QLabel *plainBlurb = blurbOf(plain);
    ASSERT_TRUE(plainBlurb);
    EXPECT_GE(plain->width() - plainBlurb->mapTo(plain, QPoint(plainBlurb->width(), 0)).x(), 14 + 20);
    int closed = 0;
    QObject::connect(&browseOnly, &SkillsModalView::dismissed, [&] { ++closed; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the modal, so the check does not depend on window focus. With no
    // insert callback, this also shows that the modal can be dismissed without an insertion.
    QApplication::sendEvent(&browseOnly, &escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(SkillsModalView::backgroundColor(SkillsModalView::Flavor::finalCutPanel),
              QColor::fromRgbF(0.075f, 0.078f, 0.088f));
}

TEST_F(SkillsModalViewTest, TextsInTheirTextStyles)
{
    SkillsModalView modal({}, SkillsModalView::Flavor::editor);
    const QString clip = SlashCommandRegistry::visibleCommands().first().command;
    const struct {
        QString text;
        int pixelSize; // title 2 17, headline 13, callout 12, subheadline 11, footnote and caption 10
        bool semibold;
        bool monospaced;
    } texts[] = {
        {QStringLiteral("Skills"), 17, true, false},
        {QStringLiteral("Trigger powerful one-shot behaviors in chat with a single slash command."), 10, false, false},
        {QStringLiteral("How it works"), 13, true, false},
        {QStringLiteral("/command [additional notes or instructions]"), 12, false, true},
        {clip, 11, true, true},
        {SlashCommandRegistry::visibleCommands().first().blurb, 10, false, false},
    };
    for (const auto &expected : texts) {
        SCOPED_TRACE(expected.text.toStdString());
        QLabel *found = nullptr;
        for (QLabel *label : modal.findChildren<QLabel *>()) {
            // Several labels may carry the same text; the first one found is judged.
            if (label->text() == expected.text && !found)
                found = label;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->font().pixelSize(), expected.pixelSize);
        EXPECT_EQ(found->font().weight() == QFont::DemiBold, expected.semibold);
        // QFontInfo describes the font actually resolved, not the one requested, so this also
        // depends on a fixed-pitch font being installed.
        EXPECT_EQ(QFontInfo(found->font()).fixedPitch(), expected.monospaced);
    }
}

TEST_F(SkillsModalViewTest, TheDemonstrationTypesAndTheHelpToggleIsRemembered)
{
    SkillsModalView modal({}, SkillsModalView::Flavor::editor);
    EXPECT_TRUE(modal.isHelpExpanded()); // never stored: expanded
    modal.show();
    drain();
    // The first frame is an empty line held for 350 ms, so nothing is typed until that time has
    // passed.
    EXPECT_TRUE(modal.typedText().isEmpty());
    advance(350ms);
    EXPECT_EQ(modal.typedText(), QStringLiteral("/"));
    advance(45ms);
    // A separate call from the one above, because the third character is only scheduled once the
    // second has appeared.
    advance(45ms);
    EXPECT_EQ(modal.typedText(), QStringLiteral("/co"));

    modal.toggleHelp(); // collapsing stops typing at once
    EXPECT_FALSE(modal.isHelpExpanded());
    EXPECT_FALSE(FeatureFlags::UserSettings::showSkillsModalHelp());
    // Collapsing moves on to the next record at once, while the text already typed stays frozen on
    // the line.
    EXPECT_EQ(modal.demoIndex(), 1);
    const QString frozen = modal.typedText();
    // Long enough for dozens of 45 ms steps, so a timer left running would show.
    advance(2s);
    EXPECT_EQ(modal.typedText(), frozen);

    modal.toggleHelp(); // the next record starts from an empty line
    EXPECT_TRUE(FeatureFlags::UserSettings::showSkillsModalHelp());
    EXPECT_TRUE(modal.typedText().isEmpty());
    EXPECT_FALSE(modal.showSentBubble());
    advance(350ms);
    EXPECT_EQ(modal.typedText(), QStringLiteral("/"));
    // Index 1 matches the record that collapsing moved on to.
    const QString clipText = SkillsModalView::demoExamples().at(1).fullText();
    // Starts at 1 because the slash is already typed. Counting by size works as this text has one
    // UTF-16 unit per character.
    for (qsizetype i = 1; i < clipText.size(); ++i)
        advance(45ms);
    EXPECT_EQ(modal.typedText(), clipText);
    // The last character's own 45 ms plus the 800 ms wait: the line then empties and the bubble
    // appears in the same step.
    advance(845ms);
    EXPECT_TRUE(modal.typedText().isEmpty());
    EXPECT_TRUE(modal.showSentBubble());
    advance(2200ms);
    EXPECT_FALSE(modal.showSentBubble());
    advance(500ms);
    EXPECT_EQ(modal.demoIndex(), 2);

    modal.resize(560, 760);
    advance(350ms); // the next record's first character
    // Saving returns false if the target folder does not exist, so the build has to create it
    // before this test runs.
    EXPECT_TRUE(modal.grab().toImage().save(testing::binaryDir() +
                                            QStringLiteral("/tests/shared/chat-widgets/skills/skills-modal.png")));

    // Stored before the second modal is built, to show that a new modal takes its initial state
    // from the setting.
    FeatureFlags::UserSettings::setShowSkillsModalHelp(false);
    SkillsModalView collapsed({}, SkillsModalView::Flavor::editor);
    collapsed.show();
    // Well past the 350 ms first hold, so a demonstration running behind the collapsed section
    // would have typed something.
    advance(1s);
    EXPECT_FALSE(collapsed.isHelpExpanded());
    EXPECT_TRUE(collapsed.typedText().isEmpty());
}

TEST_F(SkillsModalViewTest, TheTypedLineShowsItsWholeTextWhileItFits)
{
    SkillsModalView modal({}, SkillsModalView::Flavor::editor);
    modal.resize(560, 760);
    modal.show();
    drain();
    // Looked up by object name, so renaming the widget in the modal breaks this test and the
    // motion test that uses the same name.
    const auto *line = modal.findChild<QLabel *>(QStringLiteral("skillsDemoTypedText"));
    ASSERT_NE(line, nullptr);
    const QString full = SkillsModalView::demoExamples().at(0).fullText();
    advance(350ms);
    for (qsizetype typed = 1; typed <= full.size(); ++typed) {
        SCOPED_TRACE(modal.typedText().toStdString());
        modal.grab(); // laid out and drawn as the user sees it, mid-typing
        // Reads the label itself rather than the modal's state, so a line shortened or elided
        // while it still fits would fail here.
        EXPECT_EQ(line->text(), full.left(typed));
        // On the last round this changes nothing that is checked: the full text is held for 845 ms
        // and the loop ends.
        advance(45ms);
    }
}

// How far a pixel stands from another, over the three colour channels.
int distance(QRgb a, QRgb b)
{
    // A sum from 0 for equal colours to 765 for black against white. Alpha is ignored.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The interface effects on, so the motions run rather than jump.
class SkillsModalMotionTest : public SkillsModalViewTest {
protected:
    // The setting belongs to the whole application, so the old value is read before the body
    // changes it and put back by the destructor.
    SkillsModalMotionTest() : m_effects(QApplication::isEffectEnabled(Qt::UI_General))
    {
        QApplication::setEffectEnabled(Qt::UI_General, true);
    }
    ~SkillsModalMotionTest() override { QApplication::setEffectEnabled(Qt::UI_General, m_effects); }

    // The demonstration schedules each step when the last one ran: time moves on in small steps.
    void advanceInSteps(std::chrono::milliseconds by)
    {
        // 12 ms becomes 5, 5 and 2. The amount must not be negative, since the remainder goes to
        // the clock as it is; zero only drains the events.
        for (; by > 5ms; by -= 5ms)
            advance(5ms);
        advance(by);
    }
    // Lets the frame tickers and the layouts catch up with the clock.
    static void frames()
    {
        // The condition is never met, so the time limit is what ends the wait.
        testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // A pixel of the modal's picture, at a point of one of its widgets.
    static QRgb pixelAt(SkillsModalView &modal, const QWidget *widget, QPoint at)
    {
        // Each call draws the whole modal again, so two calls compare two separate pictures taken
        // at the same clock time.
        return modal.grab().toImage().pixel(widget->mapTo(&modal, at));
    }
    // The first row, from `top` down, where the column at x differs from the modal's background.
    static int firstInkedRow(const QImage &image, int x, int top)
    {
        const QRgb ground = SkillsModalView::backgroundColor(SkillsModalView::Flavor::editor).rgb();
        for (int y = top; y < image.height(); ++y) {
            // The threshold passes over faint differences from the background, such as the first
            // traces of a soft edge. A column with nothing stronger gives -1.
            if (distance(image.pixel(x, y), ground) > 12)
                return y;
        }
        return -1;
    }

    // The last row, from `bottom` up, where the column at x differs from the modal's background.
    static int lastInkedRow(const QImage &image, int x, int bottom)
    {
        const QRgb ground = SkillsModalView::backgroundColor(SkillsModalView::Flavor::editor).rgb();
        // The starting row must lie inside the image, as the scan reads it straight away.
        for (int y = bottom; y >= 0; --y) {
            if (distance(image.pixel(x, y), ground) > 12)
                return y;
        }
        return -1;
    }

private:
    bool m_effects;
};

TEST_F(SkillsModalMotionTest, TheSentBubbleFadesInRisingAndTheCaretPulses)
{
    SkillsModalView modal({}, SkillsModalView::Flavor::editor);
    modal.resize(560, 760);
    modal.show();
    drain();
    auto *bubble = modal.findChild<QWidget *>(QStringLiteral("skillsDemoBubble"));
    ASSERT_NE(bubble, nullptr);
    QWidget *inputLine = modal.findChild<QLabel *>(QStringLiteral("skillsDemoTypedText"))->parentWidget();
    // Kept as the reference for the later check that the bubble's arrival does not push the input
    // line down.
    const int inputTop = inputLine->mapTo(&modal, QPoint(0, 0)).y();
    EXPECT_GE(inputTop - bubble->parentWidget()->mapTo(&modal, QPoint(0, 0)).y(), 36 + 10)
        << "a line at least 36 tall, then 10 before the input line";

    // The caret: fading out over half a second, back in over the next, on an ease-in-out curve.
    auto *caret = modal.findChild<BlinkingCursor *>();
    ASSERT_NE(caret, nullptr);
    // The curve is quadratic at both ends. A quarter of the way through the fade, at 125 ms, it
    // has covered 2 × 0.25² = 0.125, which leaves an opacity of 0.875.
    const struct {
        std::chrono::milliseconds at;
        double opacity;
    } caretMoments[] = {{0ms, 1.0}, {125ms, 0.875}, {250ms, 0.5}, {375ms, 0.125}, {500ms, 0.0}, {750ms, 0.5}, {1000ms, 1.0}};
    std::chrono::milliseconds now{0};
    for (const auto &moment : caretMoments) {
        SCOPED_TRACE(moment.at.count());
        advanceInSteps(moment.at - now);
        now = moment.at;
        EXPECT_NEAR(caret->opacity(), moment.opacity, 0.03);
    }
    // One sample on the caret and one four pixels to its right, which serves as the local
    // background.
    const QPoint caretMiddle(1, caret->height() / 2);
    const QRgb beside = pixelAt(modal, caret, caretMiddle + QPoint(4, 0));
    EXPECT_GT(distance(pixelAt(modal, caret, caretMiddle), beside), 200) << "fully drawn after a whole period";
    advanceInSteps(500ms);
    EXPECT_LT(distance(pixelAt(modal, caret, caretMiddle), beside), 8) << "gone at the half period";

    // The bubble: a full text typed, held, then sent.
    now += 500ms;
    const QString coach = SkillsModalView::demoExamples().first().fullText();
    // Advances only the time still to go. For the 41-character first text the bubble is due at 350
    // + 1845 + 800 = 2995 ms, and 1500 ms have been spent on the caret.
    advanceInSteps(350ms + 45ms * coach.size() + 800ms - now);
    ASSERT_TRUE(modal.showSentBubble());
    EXPECT_TRUE(modal.typedText().isEmpty());
    const QImage start = modal.grab().toImage();
    const QPoint fill = bubble->mapTo(&modal, QPoint(5, bubble->height() / 2));
    const QRgb ground = SkillsModalView::backgroundColor(SkillsModalView::Flavor::editor).rgb();
    EXPECT_LT(distance(start.pixel(fill), ground), 4) << "not drawn at the start of its fade";
    // Taken while the bubble is still invisible, yet used as its resting place: the widget already
    // has its final geometry, and the rise shows only in what is painted.
    const int settledTop = bubble->mapTo(&modal, QPoint(0, 0)).y();
    const int column = bubble->mapTo(&modal, QPoint(bubble->width() / 2, 0)).x();

    // With a quadratic ease-out, half the time covers 1 - 0.5² = 0.75 of the change.
    advance(140ms); // half of 0.28 s on an ease-out curve: three quarters of the way
    const QImage half = modal.grab().toImage();
    advance(140ms);
    const QImage settled = modal.grab().toImage();
    const double full = distance(settled.pixel(fill), ground);
    // The next check divides by this value, so a bubble barely different from the background has
    // to stop the test here.
    ASSERT_GT(full, 20);
    EXPECT_NEAR(distance(half.pixel(fill), ground) / full, 0.75, 0.1);
    // A quarter of 10 is 2.5 pixels, hence 3 with one pixel of tolerance. The scan starts four
    // pixels higher so that an overshoot would be seen.
    EXPECT_NEAR(firstInkedRow(half, column, settledTop - 4), settledTop + 3, 1) << "a quarter of its 10 pt rise left";
    EXPECT_NEAR(firstInkedRow(settled, column, settledTop - 4), settledTop, 1);
    EXPECT_EQ(inputLine->mapTo(&modal, QPoint(0, 0)).y(), inputTop) << "the input line stays put";
    const int settledBottom = bubble->mapTo(&modal, QPoint(0, bubble->height() - 1)).y();
    // The bottom is the last row inside the bubble, so one more is taken off to count only the
    // rows between the two.
    EXPECT_EQ(inputTop - settledBottom - 1, 10);
    EXPECT_NEAR(lastInkedRow(half, column, inputTop - 1), settledBottom + 3, 1) << "sinking, and not cut off";

    // The two 140 ms advances have already used 280 ms of the bubble's 2.2 s.
    advanceInSteps(2200ms - 280ms); // hidden again: it fades out sinking back
    EXPECT_FALSE(modal.showSentBubble());
    advance(280ms);
    EXPECT_LT(distance(modal.grab().toImage().pixel(fill), ground), 4);
}

TEST_F(SkillsModalMotionTest, TheHelpSectionAndTheInsertButtonMoveOnTheirCurves)
{
    // The callback does nothing; it is passed only so that the rows have insert buttons to hover.
    SkillsModalView modal([](const SlashCommandDefinition &) {}, SkillsModalView::Flavor::editor);
    modal.resize(560, 760);
    modal.show();
    drain();
    auto *toggle = modal.findChild<QAbstractButton *>(QStringLiteral("skillsHelpToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->cursor().shape(), Qt::ArrowCursor) << "a plain button: the pointer keeps its arrow";
    // The leading 14 pixels of the toggle, where the chevron is drawn. Comparing crops keeps
    // changes elsewhere in the modal out of the result.
    const QRect chevron = QRect(toggle->mapTo(&modal, QPoint(0, 0)), QSize(14, toggle->height()));
    const QImage openChevron = modal.grab().toImage().copy(chevron);
    const int openHeight = modal.helpBody()->height();

    // Collapsing: 0.22 s on an ease-in-out curve, the section halfway at 0.11 s.
    modal.toggleHelp();
    advance(110ms);
    frames();
    // An ease-in-out curve is symmetric, so half the time is also half the way, unlike the
    // ease-out motions, which reach three quarters.
    EXPECT_NEAR(modal.helpBody()->presence(), 0.5, 0.02);
    EXPECT_LT(modal.helpBody()->height(), openHeight);
    EXPECT_GT(modal.helpBody()->height(), 0);
    const QImage turning = modal.grab().toImage().copy(chevron);
    advance(110ms);
    frames();
    EXPECT_TRUE(modal.helpBody()->isHidden());
    const QImage closedChevron = modal.grab().toImage().copy(chevron);
    EXPECT_NE(openChevron, closedChevron) << "turned to point right";
    EXPECT_NE(turning, openChevron);
    EXPECT_NE(turning, closedChevron);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Expand how-it-works"));
    modal.toggleHelp();
    advance(220ms);
    frames();
    // A full round trip has to restore the exact height and the same chevron pixels, so no
    // leftover offset or rotation is tolerated.
    EXPECT_EQ(modal.helpBody()->height(), openHeight);
    EXPECT_EQ(modal.grab().toImage().copy(chevron), openChevron);

    // The insert button: from the accent at 0.7 to the full accent, and 1.06 times larger, in 0.12 s.
    HoverTrackingButton *button = modal.rows().first()->insertButton();
    ASSERT_NE(button, nullptr);
    const QPoint centre(button->width() / 2, button->height() / 2);
    const QPoint body = centre + QPoint(0, 10);              // inside the circle, below the symbol
    const QPoint rim = centre + QPoint(0, 13);               // just past the resting circle's edge
    const QRgb ground = SkillsModalView::backgroundColor(SkillsModalView::Flavor::editor).rgb();
    const QRgb resting = pixelAt(modal, button, body);
    // Measured at rest because a soft edge may already tint this pixel; the hover check asks for a
    // clear gain over it.
    const int restingRim = distance(pixelAt(modal, button, rim), ground);
    // The white symbol's ink: it grows with its circle.
    const auto symbolInk = [&] {
        const QImage drawn = modal.grab().toImage().copy(QRect(button->mapTo(&modal, QPoint(0, 0)), button->size()));
        int ink = 0; // the red the white symbol adds over the blue circle
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                ink += std::max(0, qRed(drawn.pixel(x, y)) - 60);
        return ink;
    };
    const int restingInk = symbolInk();
    // The event is sent directly, so the hover does not depend on where the real pointer is.
    QEnterEvent enter{QPointF(centre), QPointF(centre), QPointF(button->mapToGlobal(centre))};
    QApplication::sendEvent(button, &enter);
    advance(60ms); // half the time, three quarters of the way
    const QRgb halfway = pixelAt(modal, button, body);
    advance(60ms);
    const QRgb hovered = pixelAt(modal, button, body);
    EXPECT_GT(distance(hovered, ground), distance(resting, ground)) << "the circle turns fully opaque";
    // Progress is measured from the resting colour to the hovered one, so 0.75 is the share of the
    // change and not of the opacity.
    EXPECT_NEAR(double(distance(halfway, resting)) / distance(hovered, resting), 0.75, 0.15);
    EXPECT_GT(distance(pixelAt(modal, button, rim), ground), restingRim + 40) << "the grown circle reaches past its rest";
    // Scaling both sides by 1.06 enlarges the area by about 1.12, so the ink should clear this
    // lower bound with room for antialiasing.
    EXPECT_GT(symbolInk(), restingInk * 1.06) << "the symbol grows with the circle";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    advance(120ms);
    // Exact equality: after the full 0.12 s back, the button must paint the colour it started
    // with.
    EXPECT_EQ(pixelAt(modal, button, body), resting);
}

} // namespace
} // namespace quorvel
