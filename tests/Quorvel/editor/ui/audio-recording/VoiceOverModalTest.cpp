/*
 * Drives the voice-over recording window and its count-in as a user would, by clicking real
 * widgets, then checks the texts, buttons, files and drawn pixels that result. Time is a manual
 * clock shared with the widgets, so animations and the count-in move only when a test steps it,
 * while sound capture and file work run in real time and are waited for. The fixture opens a modal
 * that listens to a WAV file as its microphone. From there a take goes through count-in, recording
 * and review, and ends up added or dropped. The count-in view and the button are also tested
 * alone, each with its own clock.
 */
#include "tests/Quorvel/editor/services/audio/AudioTestKit.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/audio-recording/AudioRecordingCountdownView.h"
#include "Quorvel/editor/ui/audio-recording/AudioRecordingDraftModalView.h"
#include "Quorvel/editor/ui/audio-recording/ModalButtonStyle.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/AppDataPaths.h"
#include "shared/ui-kit/Theme.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using DraftKind = RecordingDraftSession::State::Kind;

namespace {

// Pixels near a colour inside a rectangle of the picture.
int pixelsNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 40)
{
    // The area is in picture pixels. Only its right and bottom edges are cut to the picture, so it
    // must not start at a negative coordinate.
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences and must stay below the
            // tolerance. Against (235, 64, 51), a pixel of (225, 74, 61) is 30 away and counts at
            // 40, while one off by 14 in each channel is 42 away and does not.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < tolerance)
                ++count;
        }
    return count;
}

// Member order matters here: the voice path is built from the scratch folder, and the shared clock
// is in place before SetUp makes the modal. The modal's callbacks write to the counters through
// this, so it must not outlive the fixture.
struct ModalFixture : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedSharedClock scopedClock{clock};
    ScratchDir scratch;
    QString voice = scratch.filePath(QStringLiteral("voice.wav"));
    std::shared_ptr<ProjectViewModel> projectViewModel = std::make_shared<ProjectViewModel>();
    int dismissals = 0;
    QStringList commits;
    std::unique_ptr<AudioRecordingDraftModalView> modal;

    void SetUp() override
    {
        // Written first, because the microphone source below is given this path.
        ASSERT_TRUE(makeWav(voice, sine(330, 0.5), 0.5));
        // Tests that look for the added take read this project's id to find its assets folder.
        projectViewModel->setCurrentProject(Project::newEmpty(QStringLiteral("Modal")));
        RecordingDraftSession::Devices devices{
            MicrophoneRecorderService::Devices{std::make_shared<FixedMicrophonePermission>(), MicrophoneSource::file(voice),
                                               ffmpegProgram()},
            AudioPlayer::Devices{ffmpegProgram(), fakePath(QStringLiteral("fake-player"))}};
        modal = std::make_unique<AudioRecordingDraftModalView>(
            nullptr, projectViewModel, [this] { ++dismissals; }, [this](const QString &text) { commits << text; }, devices);
        // The pixel checks look in fixed bands of the picture, so the modal is given its own
        // preferred size before it is shown.
        modal->resize(modal->sizeHint());
        modal->show();
        // Record is clicked only after the idle monitor has a file, which shows that listening has
        // really begun.
        ASSERT_TRUE(processEventsUntil([&] { return modal->session().idleMonitorFileURL().has_value(); }));
    }

    void TearDown() override { modal.reset(); }

    // Moves the clock in one jump and then runs the events that are waiting. Steps that must each
    // be noticed, such as the numbers of the count-in, need separate calls.
    void advance(std::chrono::nanoseconds by)
    {
        clock->advance(by);
        QCoreApplication::processEvents();
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so a missing or
    // disabled button is reported here by its label and the test runs on.
    void click(const QString &label)
    {
        ModalButton *button = modal->buttonLabelled(label);
        ASSERT_TRUE(button) << label.toStdString();
        ASSERT_TRUE(button->isEnabled()) << label.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Needs a visible, enabled Record button, and leaves the session recording. Recording starts
    // at exactly three seconds, without the further 0.3 s for which AudioRecordingCountdownView
    // shows "REC" before it calls back.
    void countIn()
    {
        click(QStringLiteral("Record"));
        EXPECT_EQ(modal->visibleButtonLabels(), QStringList{QStringLiteral("Cancel")});
        EXPECT_EQ(AudioRecordingDraftModalView::statusLook(modal->session().state()).text, QStringLiteral("3"));
        for (int second = 0; second < 3; ++second)
            advance(std::chrono::seconds(1));
        ASSERT_EQ(modal->session().state().kind, DraftKind::recording);
    }

    // The microphone's sound reaches the take's file: 0.3 s of it.
    void recordSomeSound()
    {
        // This waits in real time and leaves the manual clock alone, so the elapsed time on the
        // modal's clock does not grow meanwhile.
        ASSERT_TRUE(processEventsUntil([&] { return modal->session().recordedSeconds() >= 0.3; }, startupWait()));
    }

    // Runs waiting events first, so that the picture shows the present state. Each call needs its
    // own name, or a later picture replaces an earlier one on disk.
    QImage grab(const QString &name)
    {
        QApplication::processEvents();
        const QImage image = modal->grab().toImage();
        // Kept beside the test for a look at what the user sees.
        EXPECT_TRUE(image.save(binaryDir() + QStringLiteral("/tests/Quorvel/editor/services/audio/voice-over-") + name));
        return image;
    }
};

} // namespace

// Hundredths are cut, not rounded: 59.999 stays at 59.99 instead of turning into a full minute.
// Negative time reads as zero, and minutes run on past an hour, so 6000 s is 100 minutes.
TEST(VoiceOverModal, TheClockReadsMinutesSecondsAndHundredths)
{
    const std::pair<double, const char *> cases[] = {{0, "00:00.00"},   {75.5, "01:15.50"},  {-3, "00:00.00"},
                                                     {3600, "60:00.00"}, {59.999, "00:59.99"}, {6000, "100:00.00"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(AudioRecordingDraftModalView::formatElapsed(seconds), QString::fromUtf8(text)) << seconds;
}

// The style is checked at its two ends first, 0 for released and 1 for pressed, and then the
// button's way between them on the clock.
TEST(VoiceOverModal, ButtonsShrinkAndFadeWhilePressed)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    const ModalButtonStyle style{QColor(235, 64, 51), Qt::white};
    EXPECT_FLOAT_EQ(style.look(0).fill.alphaF(), 1.0f);
    EXPECT_DOUBLE_EQ(style.look(0).scale, 1.0);
    EXPECT_NEAR(style.look(1).fill.alphaF(), 0.82f, 1e-3);
    EXPECT_DOUBLE_EQ(style.look(1).scale, 0.985);
    EXPECT_NEAR(style.look(1).stroke.alphaF(), 0.06f, 1e-3);
    // The fade multiplies the fill's own alpha instead of replacing it: 0.08 * 0.82 is about
    // 0.066, so a faint button stays faint when pressed.
    const ModalButtonStyle faint{Theme::color(qRgb(255, 255, 255), 0.08), Qt::white};
    EXPECT_NEAR(faint.look(1).fill.alphaF(), 0.08f * 0.82f, 1e-3);

    ModalButton button(QStringLiteral("Stop"), QStringLiteral("stop.fill"), style);
    button.resize(200, 44);
    button.show();
    QTest::mousePress(&button, Qt::LeftButton);
    // With reduced motion there may be no in-between look to find, so only the end looks are
    // checked then.
    if (!reducesMotion()) {
        EXPECT_DOUBLE_EQ(button.drawnLook().scale, 1.0); // on its way
    }
    // The press has arrived after 120 ms, with no event loop turn needed: drawnLook follows the
    // clock when it is asked.
    clock->advance(std::chrono::milliseconds(120));
    EXPECT_DOUBLE_EQ(button.drawnLook().scale, 0.985);
    EXPECT_NEAR(button.drawnLook().fill.alphaF(), 0.82f, 1e-3);
    QTest::mouseRelease(&button, Qt::LeftButton);
    if (!reducesMotion()) {
        // Caught 60 ms into the release, the scale lies strictly between both ends. The next 120
        // ms bring the total to 180 ms, past the end of the move.
        clock->advance(std::chrono::milliseconds(60));
        EXPECT_GT(button.drawnLook().scale, 0.985);
        EXPECT_LT(button.drawnLook().scale, 1.0);
    }
    clock->advance(std::chrono::milliseconds(120));
    EXPECT_DOUBLE_EQ(button.drawnLook().scale, 1.0);
}

// While a take is added, Add to Assets shows the platform's spinner in place of its label, and it
// turns: two moments a fraction of a second apart draw it differently.
TEST(VoiceOverModal, ABusyButtonShowsATurningSpinnerInPlaceOfItsLabel)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    const ModalButtonStyle style{QColor(48, 209, 88), Qt::white};
    ModalButton button(QStringLiteral("Add to Assets"), std::nullopt, style);
    button.resize(240, 44);
    button.show();
    const QImage label = button.grab().toImage();
    button.setBusy(true);
    const QImage first = button.grab().toImage();
    // Nothing but the clock changes between the two busy pictures, so a difference can come only
    // from the spinner's turn.
    clock->advance(std::chrono::milliseconds(375));
    const QImage later = button.grab().toImage();
    EXPECT_NE(first, label);
    EXPECT_NE(first, later);
    // Only the middle of the button changes: the spinner is 14 points wide at its centre.
    const QRect middle(button.width() / 2 - 8, button.height() / 2 - 8, 16, 16);
    QImage firstOutside = first, laterOutside = later;
    for (QImage *image : {&firstOutside, &laterOutside}) {
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                image->setPixel(x * image->width() / button.width(), y * image->height() / button.height(), 0);
    }
    EXPECT_EQ(firstOutside, laterOutside);
}

// Follows one take from idle to added. The steps build on each other: each click needs the button
// that the state before it has put on show.
TEST_F(ModalFixture, IdleRecordingAndReviewingAsDrawn)
{
    // Idle: no badge, "MIC", a clock at zero and only Record.
    const QImage idle = grab(QStringLiteral("idle.png"));
    EXPECT_EQ(modal->badgeText(), QString());
    EXPECT_EQ(AudioRecordingDraftModalView::statusLook(modal->session().state()).text, QStringLiteral("MIC"));
    EXPECT_EQ(AudioRecordingDraftModalView::statusLook(modal->session().state()).pointSize, 22);
    EXPECT_EQ(modal->clockText(), QStringLiteral("00:00.00"));
    EXPECT_EQ(modal->visibleButtonLabels(), QStringList{QStringLiteral("Record")});
    EXPECT_EQ(modal->messageText(), QString());
    // In 8-bit channels this is about (235, 64, 51), which is what the pixel counts compare with.
    const QColor recordingRed = QColor::fromRgbF(0.92f, 0.25f, 0.20f);
    // Rows 100 to 289 hold the status text. The buttons are looked for from row 300 down, so the
    // red of Record cannot be mistaken for a red status.
    const QRect meter(0, 100, idle.width(), 190);
    EXPECT_GT(pixelsNear(idle, QRect(0, 300, idle.width(), idle.height() - 300), recordingRed), 500); // the Record button
    // No red here while idle is what gives the count during recording its meaning.
    EXPECT_EQ(pixelsNear(idle, meter, recordingRed), 0);

    // Recording: "REC" in red, a running clock, Pause beside Stop.
    countIn();
    recordSomeSound();
    // The clock text below reads 00:01.25 from this step alone, since the wait for sound did not
    // move the manual clock.
    advance(std::chrono::milliseconds(1250));
    const QImage recording = grab(QStringLiteral("recording.png"));
    const auto rec = AudioRecordingDraftModalView::statusLook(modal->session().state());
    EXPECT_EQ(rec.text, QStringLiteral("REC"));
    EXPECT_EQ(rec.pointSize, 34);
    EXPECT_EQ(rec.color, recordingRed);
    EXPECT_EQ(modal->clockText(), QStringLiteral("00:01.25"));
    EXPECT_EQ(modal->visibleButtonLabels(), (QStringList{QStringLiteral("Pause"), QStringLiteral("Stop")}));
    EXPECT_GT(pixelsNear(recording, meter, recordingRed), 30); // the red status text

    click(QStringLiteral("Pause"));
    EXPECT_EQ(AudioRecordingDraftModalView::statusLook(modal->session().state()).text, QStringLiteral("PAUSE"));
    EXPECT_EQ(modal->visibleButtonLabels(), (QStringList{QStringLiteral("Resume"), QStringLiteral("Stop")}));
    click(QStringLiteral("Resume"));
    click(QStringLiteral("Stop"));

    // Reviewing: a draft, READY, the review buttons and Add to Assets in the footer.
    const QImage reviewing = grab(QStringLiteral("reviewing.png"));
    EXPECT_EQ(modal->badgeText(), QStringLiteral("Draft"));
    EXPECT_EQ(AudioRecordingDraftModalView::statusLook(modal->session().state()).text, QStringLiteral("READY"));
    EXPECT_EQ(modal->visibleButtonLabels(),
              (QStringList{QStringLiteral("Play Take"), QStringLiteral("Discard"), QStringLiteral("Add to Assets")}));
    const QColor green = QColor::fromRgbF(0.22f, 0.58f, 0.40f);
    EXPECT_GT(pixelsNear(reviewing, QRect(0, 300, reviewing.width(), reviewing.height() - 300), green), 500);

    click(QStringLiteral("Add to Assets"));
    // The take is added in the background, so the commit text is awaited before the badge, the
    // buttons and the folder are looked at.
    ASSERT_TRUE(processEventsUntil([&] { return !commits.isEmpty(); }));
    EXPECT_EQ(commits, QStringList{QStringLiteral("Recording added to assets.")});
    EXPECT_EQ(modal->badgeText(), QStringLiteral("Saved"));
    EXPECT_EQ(modal->messageText(), QStringLiteral("Record another take or close this window."));
    EXPECT_EQ(modal->visibleButtonLabels(), QStringList{QStringLiteral("Record")});
    const QString audioFolder = AppDataPaths::assetsDirectory(projectViewModel->project()->id) + QStringLiteral("/audio");
    EXPECT_EQ(QDir(audioFolder).entryList(QDir::Files).size(), 1);
}

// Plain buttons, the count-in's Cancel too: the pointer over them stays the arrow.
TEST_F(ModalFixture, ItsButtonsAndTheCountInsCancelKeepTheArrowCursor)
{
    const QList<QAbstractButton *> buttons = modal->findChildren<QAbstractButton *>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QAbstractButton *button : buttons) {
        SCOPED_TRACE(button->text().toStdString() + " " + button->objectName().toStdString());
        // Qt sets this attribute on any call to setCursor, so even a button that explicitly asks
        // for the arrow would fail.
        EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
    }
    EXPECT_FALSE(modal->closeButton()->testAttribute(Qt::WA_SetCursor));
    AudioRecordingCountdownView countdown([] {}, [] {});
    EXPECT_FALSE(countdown.cancelButton()->testAttribute(Qt::WA_SetCursor));
    // A widget without a cursor of its own reports its parent's, so this also covers a cursor set
    // further up.
    EXPECT_EQ(countdown.cancelButton()->cursor().shape(), Qt::ArrowCursor);
}

// Two takes in one modal: the first is stopped at the moment recording starts, and the second is
// long enough to leave a draft file for closing to delete.
TEST_F(ModalFixture, ATakeTooShortOffersRecordAgainAndClosingTearsDown)
{
    countIn();
    click(QStringLiteral("Stop"));
    EXPECT_EQ(modal->messageText(), QStringLiteral("Take too short"));
    EXPECT_EQ(modal->badgeText(), QStringLiteral("Draft"));
    // Record comes back ahead of the review buttons, which stay visible but disabled, as there is
    // no usable take to act on.
    EXPECT_EQ(modal->visibleButtonLabels(), (QStringList{QStringLiteral("Record"), QStringLiteral("Play Take"),
                                                         QStringLiteral("Discard"), QStringLiteral("Add to Assets")}));
    EXPECT_FALSE(modal->buttonLabelled(QStringLiteral("Play Take"))->isEnabled());
    EXPECT_FALSE(modal->buttonLabelled(QStringLiteral("Discard"))->isEnabled());
    EXPECT_FALSE(modal->buttonLabelled(QStringLiteral("Add to Assets"))->isEnabled());
    EXPECT_TRUE(modal->buttonLabelled(QStringLiteral("Record"))->isEnabled());

    // Counting in again straight from the rejected take shows that it need not be discarded first.
    countIn();
    recordSomeSound();
    advance(std::chrono::seconds(2));
    click(QStringLiteral("Stop"));
    // The path is copied before closing, because the session gives it up on close and the file's
    // absence is checked afterwards.
    const QString draft = *modal->session().draftFileURL();
    ASSERT_TRUE(QFileInfo::exists(draft));
    QTest::mouseClick(modal->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(modal->isVisible());
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(QFileInfo::exists(draft));
    EXPECT_FALSE(modal->session().draftFileURL());
}

// Minimizing the sheet hides its window without the modal going away: the take not yet added is
// still there when it is restored, and closing it then tears down once.
TEST_F(ModalFixture, MinimizingKeepsATakeNotYetAdded)
{
    countIn();
    recordSomeSound();
    advance(std::chrono::seconds(2));
    click(QStringLiteral("Stop"));
    const QString draft = *modal->session().draftFileURL();
    ASSERT_TRUE(QFileInfo::exists(draft));

    modal->showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return modal->isMinimized(); }));
    // A teardown posted in answer to the window being hidden would run here, before the checks
    // that nothing was lost.
    runEventsPostedSoFar();
    modal->showNormal();
    ASSERT_TRUE(processEventsUntil([&] { return !modal->isMinimized(); }));
    runEventsPostedSoFar();

    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(QFileInfo::exists(draft));
    EXPECT_EQ(modal->session().state().kind, DraftKind::reviewing);
    EXPECT_EQ(modal->badgeText(), QStringLiteral("Draft"));
    EXPECT_TRUE(modal->buttonLabelled(QStringLiteral("Add to Assets"))->isEnabled());

    QTest::mouseClick(modal->closeButton(), Qt::LeftButton);
    // Exactly one dismissal: minimizing and restoring added none, and closing adds its own.
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(QFileInfo::exists(draft));
}

// Each new status rolls in on the spring (response 0.24 s, damping 0.86), stepped on the clock:
// from "MIC" to the count-in's "3", from "3" to "2", and it settles in place.
TEST_F(ModalFixture, TheStatusRollsToEachNewTextOnASpring)
{
    // Held on for the whole test, which measures the states between two texts.
    const ScopedEffects effects(true);
    // A reference, so each later read gives the transition as it is at that moment.
    const NumericTextTransition &status = modal->statusTransition();
    EXPECT_EQ(status.look().text, QStringLiteral("MIC"));
    EXPECT_TRUE(status.isSettled());
    // The status's white ink: "MIC" is drawn at 88 %, so only the count-in's whole white counts.
    const QRect meter(0, 100, modal->width(), 190);
    // The tolerance of 24 tells the two whites apart. Over black, white at 88 % is about 224 per
    // channel, 93 away from full white in sum, and is not counted.
    const auto whiteInk = [&](const QString &name) { return pixelsNear(grab(name), meter, Qt::white, 24); };
    const int mic = whiteInk(QStringLiteral("status-mic.png"));

    click(QStringLiteral("Record"));
    EXPECT_EQ(status.look().text, QStringLiteral("3"));
    EXPECT_EQ(status.look().color, QColor(Qt::white));
    // The look names the new text at once, while the drawing still shows the old one until the
    // clock moves.
    EXPECT_EQ(status.progress(), 0);
    EXPECT_EQ(whiteInk(QStringLiteral("status-start.png")), mic) << "the move starts from MIC";
    advance(std::chrono::milliseconds(80));
    const KitTiming spring = AudioRecordingDraftModalView::statusTiming();
    EXPECT_NEAR(status.progress(), easedFraction(spring, 0.08), 1e-6);
    EXPECT_GT(status.progress(), 0.2);
    EXPECT_LT(status.progress(), 0.9);
    const int midway = whiteInk(QStringLiteral("status-midway.png"));
    // Cutting the settle time to whole milliseconds loses less than one, and the 80 ms already
    // gone more than make up for it.
    advance(std::chrono::milliseconds(int(spring.settleSeconds() * 1000)));
    EXPECT_TRUE(status.isSettled());
    const int three = whiteInk(QStringLiteral("status-three.png"));
    EXPECT_GT(three, 100);
    EXPECT_LT(midway, three / 2) << "half faded in, the 3 is not yet white";

    // Brings the three steps to exactly one second, when the count changes. With a settle time of
    // 500 ms they would be 80, 500 and 420. The spring must settle within 920 ms for this step not
    // to be negative.
    advance(std::chrono::milliseconds(1000 - 80 - int(spring.settleSeconds() * 1000)));
    EXPECT_EQ(status.look().text, QStringLiteral("2"));
    EXPECT_FALSE(status.isSettled());
    // Ends the count-in, so that the modal is not torn down in the middle of it.
    click(QStringLiteral("Cancel"));
}

// Destroying the modal must neither lose a take that is being added nor let its commit callback
// run later.
TEST_F(ModalFixture, ClosedWhileItsTakeIsAddedTheTakeLandsAndNothingRunsAfter)
{
    countIn();
    recordSomeSound();
    advance(std::chrono::milliseconds(1250));
    click(QStringLiteral("Stop"));
    ASSERT_EQ(modal->visibleButtonLabels(),
              (QStringList{QStringLiteral("Play Take"), QStringLiteral("Discard"), QStringLiteral("Add to Assets")}));
    const QString audioFolder = AppDataPaths::assetsDirectory(projectViewModel->project()->id) + QStringLiteral("/audio");

    // Pressed without a turn of the event loop (a test click runs one), so the take is normally
    // still on its way when the modal closes. A move that ended before the press returned has
    // told its commit already, inside the press: only what comes after the close would be late.
    ModalButton *add = modal->buttonLabelled(QStringLiteral("Add to Assets"));
    ASSERT_TRUE(add && add->isEnabled());
    add->click();
    // Taken between the press and the close, this is the list that must not grow any more.
    const QStringList toldBeforeClosing = commits;
    modal.reset();
    ASSERT_TRUE(processEventsUntil([&] { return QDir(audioFolder).entryList(QDir::Files).size() == 1; }));
    // The file can land before the remaining background work is done. Waiting for that too gives a
    // late commit the time to show up before the comparison.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(commits, toldBeforeClosing);
}

// Each number rolls in over 0.3 s easing out, stepped on the clock: the old number still whole
// at the change, both under way half-way, the new one alone once settled; "REC" rolls in red.
TEST(RecordingCountdown, EachNumberRollsInEasingOutOverThreeTenths)
{
    const ScopedEffects effects(true);
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    const auto advance = [&](std::chrono::milliseconds by) {
        clock->advance(by);
        QCoreApplication::processEvents();
    };
    AudioRecordingCountdownView view([] {}, [] {});
    view.resize(800, 600);
    view.show();
    // Stays valid through all the steps below, as the view lives to the end of the test.
    const NumericTextTransition &number = view.numberTransition();
    EXPECT_TRUE(number.isSettled()) << "the first number shows at once";
    const QImage three = view.grab().toImage();

    advance(std::chrono::seconds(1));
    EXPECT_EQ(number.look().text, QStringLiteral("2"));
    EXPECT_EQ(number.progress(), 0);
    // At the moment of the change the picture is still the 3, pixel for pixel, though the text is
    // already "2".
    EXPECT_EQ(view.grab().toImage(), three);
    advance(std::chrono::milliseconds(150));
    EXPECT_NEAR(number.progress(), easedFraction(AudioRecordingCountdownView::numberTiming(), 0.15), 1e-6);
    EXPECT_GT(number.progress(), 0.5) << "easing out: more than half-way at half the time";
    const QImage midway = view.grab().toImage();
    EXPECT_NE(midway, three);
    // The second 150 ms complete the 0.3 s of the roll.
    advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(number.isSettled());
    const QImage two = view.grab().toImage();
    EXPECT_NE(two, midway);
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(view.grab().toImage(), two) << "nothing moves once settled";

    // The steps since the start now add up to two seconds: 1000 + 150 + 150 + 100 + 600.
    advance(std::chrono::milliseconds(600));
    EXPECT_EQ(number.look().text, QStringLiteral("1"));
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(number.look().text, QStringLiteral("REC"));
    // Stops at the top of Cancel, so that nothing drawn in the button can count as the red of
    // "REC".
    const QRect aboveCancel(0, 0, view.width(), view.cancelButton()->y());
    EXPECT_EQ(pixelsNear(view.grab().toImage(), aboveCancel, QColor(255, 69, 58)), 0) << "not yet in";
    // One millisecond short of the 0.3 s after which the view calls its completion, so "REC" is
    // looked at while the count-in is still running.
    advance(std::chrono::milliseconds(299));
    EXPECT_GT(pixelsNear(view.grab().toImage(), aboveCancel, QColor(255, 69, 58)), 200);
}

// The three views share both counters, so the expected numbers carry over from block to block: the
// first completes, the second is cancelled, and the third adds to neither.
TEST(RecordingCountdown, CountsInThenCallsExactlyOneCallback)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    auto advance = [&](std::chrono::milliseconds by) {
        clock->advance(by);
        QCoreApplication::processEvents();
    };
    int completed = 0;
    int cancelled = 0;
    {
        AudioRecordingCountdownView view([&] { ++completed; }, [&] { ++cancelled; });
        view.resize(800, 600);
        view.show();
        EXPECT_EQ(view.countdownText(), QStringLiteral("3"));
        advance(std::chrono::seconds(1));
        EXPECT_EQ(view.countdownText(), QStringLiteral("2"));
        advance(std::chrono::seconds(1));
        EXPECT_EQ(view.countdownText(), QStringLiteral("1"));
        advance(std::chrono::seconds(1));
        EXPECT_EQ(view.countdownText(), QStringLiteral("REC"));
        const QImage image = view.grab().toImage();
        EXPECT_GT(pixelsNear(image, image.rect(), QColor(255, 69, 58)), 200);
        // The completion is due 300 ms after "REC" appears: not yet at 299, and there at the next
        // millisecond.
        advance(std::chrono::milliseconds(299));
        EXPECT_EQ(completed, 0);
        advance(std::chrono::milliseconds(1));
        EXPECT_EQ(completed, 1);
    }
    {
        AudioRecordingCountdownView view([&] { ++completed; }, [&] { ++cancelled; });
        view.resize(800, 600);
        view.show();
        for (int second = 0; second < 3; ++second)
            advance(std::chrono::seconds(1));
        ASSERT_EQ(view.countdownText(), QStringLiteral("REC"));
        QTest::mouseClick(view.cancelButton(), Qt::LeftButton); // while "REC" shows
        // Well past the 300 ms at which the completion was due, so a cancel that failed to stop it
        // would show as a second completion.
        advance(std::chrono::seconds(1));
        EXPECT_EQ(cancelled, 1);
        EXPECT_EQ(completed, 1);
    }
    {
        AudioRecordingCountdownView view([&] { ++completed; }, [&] { ++cancelled; });
        view.show();
        advance(std::chrono::seconds(1));
        // Hiding the view mid-count stops it silently. The five seconds after it far exceed the
        // 2.3 s that were left.
        view.hide();
        advance(std::chrono::seconds(5));
        EXPECT_EQ(cancelled, 1);
        EXPECT_EQ(completed, 1);
    }
}
