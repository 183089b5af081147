/*
 * Drives the chat view's scroll button, mode opener widgets, composer and model help sheet, and
 * checks their state, their callbacks and their painted pixels. The first tests thread a state
 * through a reducer, so the result of one step is the input of the next. The animation tests run
 * on a stepped clock: they change a look, check that nothing has moved, then advance part way and
 * past the end, comparing pixels. The composer tests share a fixture: setComposer writes state
 * into a real chat store, makeComposer builds a composer over that store, and the callbacks land
 * in the fixture's lists. Settings live in StandardDefaults, outside the store, so the fixture
 * clears the ones it uses before a test starts.
 */
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatModeOpener.h"
#include "Quorvel/editor/ui/chat-view/ChatModelHelpModalView.h"
#include "Quorvel/editor/ui/chat-view/ChatScrollToLatestVisibilityReducer.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "shared/agents/AgentBackend.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/StandardDefaults.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFontMetricsF>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

using Reducer = ChatScrollToLatestVisibilityReducer;

// The button appears at a distance of 320 and goes away at 140; between the two it keeps what it
// had. So 200 leaves it shown after 330, while 300 leaves it hidden after 140. Without that band a
// list resting near one threshold would make the button flicker.
TEST(ChatScrollToLatestVisibility, DistancesShowAndHideWithHysteresis)
{
    struct Step {
        double distance;
        bool shown;
    };
    // The order of the steps is part of the test, since 200 and 300 both lie in the band and get
    // their answer from the step before. 140 and 320 are the thresholds themselves and pin both as
    // inclusive.
    const QList<Step> steps{{0, false}, {330, true}, {200, true}, {140, false}, {300, false}, {320, true}};
    Reducer::State state = Reducer::initial();
    EXPECT_EQ(state, (Reducer::State{false, true, false, false}));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.distance);
        state = Reducer::reduce(state, step.distance);
        EXPECT_EQ(state.shouldShowButton, step.shown);
        EXPECT_TRUE(state.hasObservedBottomState);
        // Being at the bottom depends on the distance of this step alone. Unlike the button it has
        // no memory of earlier steps.
        EXPECT_EQ(state.isScrolledToBottom, step.distance <= Reducer::nearBottomDistance);
    }
}

// After a tap the list still reports large distances while it travels to its end, and these would
// bring the button straight back. The suppress flag holds it hidden until a distance of 140 or
// less clears the flag.
TEST(ChatScrollToLatestVisibility, ATapHidesTheButtonUntilTheListComesNearItsEnd)
{
    Reducer::State state = Reducer::reduce(Reducer::initial(), 500);
    ASSERT_TRUE(state.shouldShowButton);
    // A tap changes the state without any new distance, so the whole state is compared here before
    // the next reduce.
    state = Reducer::tapped(state);
    EXPECT_EQ(state, (Reducer::State{true, true, false, true}));
    // 500 alone would show the button, and 141 is one step short of the distance that lifts the
    // suppression. Both must leave the flag set.
    for (double distance : {500.0, 141.0}) {
        SCOPED_TRACE(distance);
        state = Reducer::reduce(state, distance);
        EXPECT_FALSE(state.shouldShowButton);
        EXPECT_TRUE(state.suppressShowUntilNearBottomAfterTap);
    }
    // Reaching 140 clears the flag but shows nothing, as the button is not wanted near the end.
    // Only the later 320 brings it back, which proves that the suppression does not outlast one
    // trip to the bottom.
    state = Reducer::reduce(state, 140);
    EXPECT_FALSE(state.shouldShowButton);
    EXPECT_FALSE(state.suppressShowUntilNearBottomAfterTap);
    state = Reducer::reduce(state, 320);
    EXPECT_TRUE(state.shouldShowButton);
}

// The ease is read from one pixel of the circle's fill. The first advance of 70 ms stops inside
// the ease, and the further 100 ms carries it past its end, so the last reading is the settled
// look.
TEST(ChatScrollToLatestButton, ItsHoverLookEasesInAndOutOverAFourteenthOfASecond)
{
    // Effects are switched on for this scope because the test needs the steps in between; with a
    // look that jumps there would be no halfway colour to find.
    const ScopedEffects motion(true);
    const ScopedPointerPosition pointer;
    // Time moves only through advance, so however long a grab or an expose takes, the animation
    // stands still between the checks.
    SteppedClock time;
    QWidget page;
    fillWith(page, QColor(26, 28, 33));
    // The page is the button's parent and deletes it, so the bare new needs no matching delete.
    // The other widgets made this way in these tests rely on the same Qt rule.
    auto *button = new ChatScrollToLatestButton(&page);
    page.resize(button->size());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The circle's fill, left of the arrow: dark at rest, the accent when hovered.
    const QPoint inFill(button->width() / 2 - 10, button->height() / 2 - 2);
    const QColor accent = SystemColors::accent();
    // Sums the differences of the three channels: 0 is the accent itself and a larger number is
    // further from it. It grabs the page anew at each call, so it reads the look at the clock's
    // present time.
    const auto distanceToAccent = [&] {
        const QColor c = page.grab().toImage().pixelColor(inFill);
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue());
    };
    const int rest = distanceToAccent();
    QTest::mouseMove(button, button->circleRect().center().toPoint()); // onto the round face
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(distanceToAccent(), rest) << "nothing has moved yet";
    time.advance(70ms);
    const int halfway = distanceToAccent();
    time.advance(100ms);
    const int hovered = distanceToAccent();
    // Hovering must bring the fill more than 60 closer to the accent, and the halfway reading must
    // keep more than 20 from either end. A jump at the start or at the end of the ease would break
    // one of the two margins.
    EXPECT_LT(hovered, rest - 60);
    EXPECT_LT(halfway, rest - 20);
    EXPECT_GT(halfway, hovered + 20) << "half way through the ease";
    // The way out is checked as the way in was: after 70 ms the fill has left the hovered colour,
    // and after 170 ms it equals the resting value exactly, with no trace of the accent left.
    pointerLeaves(button);
    time.advance(70ms);
    EXPECT_GT(distanceToAccent(), hovered + 20) << "it eases back out";
    time.advance(100ms);
    EXPECT_EQ(distanceToAccent(), rest);
}

// The two variants differ in face and frame: 34 in 62 for the chat view, 28 in 36 for the column.
// The frame sizes come from sizeHint, the face from pixels on either side of its left edge.
TEST(ChatScrollToLatestButton, TheColumnsButtonIsTheSmallerOne)
{
    // The chat view's button keeps room around its face for its wider shadow.
    struct Case {
        const char *name;
        bool compact;
        int circle;
        int frame;
        int lift; // the face above the frame's middle
    } cases[] = {{"chat view", false, 34, 34 + 28, 0}, {"editor chat column", true, 28, 28 + 8, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette dark = page.palette();
        dark.setColor(QPalette::Window, QColor(200, 40, 40)); // a ground no part of the button has
        page.setPalette(dark);
        auto *button = new ChatScrollToLatestButton(&page, c.compact);
        const ScopedEffects reducedMotion(false); // the column's button there at once, with no fade
        button->setPresent(true);
        EXPECT_EQ(button->sizeHint(), QSize(c.frame, c.frame));
        page.resize(button->size());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        pointerLeaves(button); // at rest, wherever the pointer was
        const QImage image = page.grab().toImage();
        // The circle's left edge: just inside it the fill, just outside the ground.
        const int left = (button->width() - c.circle) / 2;
        // For the compact button, left is (36 - 28) / 2 = 4 and y is 18 - 1 = 17, so the samples
        // fall at x 7 and x 2. For the larger one left is 14 and y is 31, with samples at 17 and
        // 12.
        const int y = button->height() / 2 - c.lift;
        // The ground's red is 200, so 150 tells the face from the ground even where the button's
        // shadow darkens the ground a little.
        EXPECT_LT(image.pixelColor(left + 3, y).red(), 150) << "inside the circle";
        EXPECT_GT(image.pixelColor(left - 2, y).red(), 150) << "outside it";

    }
}

// A pill at its own width draws its whole title: the light ink of the letters spans the title's
// width; only a title past 260 points is cut in the middle.
TEST(ChatModeOpenerPill, AtItsOwnWidthThePillDrawsItsWholeTitle)
{
    struct Case {
        const char *name;
        QString title;
        bool prominent;
    };
    const Case cases[] = {
        {"draft name", QStringLiteral("Film"), true},
        {"open", QStringLiteral("Open"), false},
        {"new", QStringLiteral("New"), false},
        {"untitled", QStringLiteral("Untitled Draft"), true},
        {"long name", QStringLiteral("A very long project name that goes on and on past what a pill holds"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        fillWith(page, QColor(20, 20, 22));
        auto *pill = new ChatModeOpenerPill(QStringLiteral("folder"), c.title, c.prominent, &page);
        // The pill gets exactly the width it asks for, so a hint that is too narrow for the title
        // shows up as missing ink.
        pill->resize(pill->sizeHint());
        page.resize(pill->size());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage image = page.grab().toImage();
        // The title starts 30 in, after the symbol's 14-point frame and 6 of spacing.
        int first = -1, last = -1;
        // Finds the first and the last column that hold any light pixel. The inner loop stops at
        // the first light pixel of a column, as one is enough to count the column; starting at 30
        // keeps the symbol out of the measure.
        for (int x = 30; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y).lightness() > 120) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
        }
        ASSERT_GE(first, 0) << "the title is drawn";
        // The advance width includes the empty bearings beside the letters, which leave no ink,
        // and faint edge pixels can fall below the lightness limit. The 4 points of slack below
        // allow for both.
        const double whole = QFontMetricsF(pill->font()).horizontalAdvance(c.title);
        // Both ends are lit columns, hence the + 1: ink from column 30 to column 53 is 24 wide.
        const double drawn = last - first + 1;
        EXPECT_GT(drawn, whole - 4) << "drawn whole, not cut";
    }
}


// When voice input starts, the send button shrinks to 0.8 and dims to half over 0.15 s; a send
// disabled by an empty text dims at once.
TEST(ChatComposerActionButton, VoiceInputShrinksAndDimsTheSendButtonOverPointFifteenSeconds)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    QWidget page;
    fillWith(page, QColor(20, 20, 22));
    auto *button = new ChatComposerActionButton(&page);
    button->setLook(ChatComposerAction::send, false, 16);
    page.resize(button->size());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The blue disc's width across the middle row, and how bright its blue is at the centre.
    const auto look = [&] {
        const QImage image = page.grab().toImage();
        const int y = image.height() / 2;
        // The page's ground has a blue of only 22, so a limit of 90 counts the disc's columns and
        // leaves the ground out, also when the disc is dimmed.
        int width = 0;
        for (int x = 0; x < image.width(); ++x)
            width += image.pixelColor(x, y).blue() > 90 ? 1 : 0;
        return std::pair(width, image.pixelColor(image.width() / 2 + 9, y).blue());
    };
    const auto [restWidth, restBlue] = look();

    // The voice look is set before the button is disabled. Disabling with the voice look off is
    // the empty-text case, which dims at once, so the other order would skip the ease that is
    // measured here.
    button->setLook(ChatComposerAction::send, true, 16);
    button->setEnabled(false);
    EXPECT_EQ(look().first, restWidth) << "nothing has moved yet";
    // 75 ms is half of the 0.15 s, and the next 100 ms passes its end at 175 ms. The middle
    // reading must lie strictly between the others in width, and stay brighter than the last.
    time.advance(75ms);
    const auto [midWidth, midBlue] = look();
    time.advance(100ms);
    const auto [endWidth, endBlue] = look();
    EXPECT_LT(endWidth, restWidth - 3);
    EXPECT_LT(midWidth, restWidth);
    EXPECT_GT(midWidth, endWidth);
    EXPECT_LT(endBlue, restBlue - 40) << "dimmed to half";
    EXPECT_GT(midBlue, endBlue);

    // Voice input ends, then the text empties: the button grows back, and the dimming of an empty
    // text comes at once.
    button->setLook(ChatComposerAction::send, false, 16);
    button->setEnabled(true);
    // The button has to be back at its full width and strength before it is disabled again, or
    // what is left of the voice ease would mix into the check of the empty text.
    time.advance(200ms);
    EXPECT_EQ(look().first, restWidth);
    button->setLook(ChatComposerAction::send, false, 16);
    button->setEnabled(false);
    // No time has passed since setEnabled, so a dim that eased would still show the resting blue
    // here. The width stays at rest because only voice input shrinks the disc.
    EXPECT_LT(look().second, restBlue - 40);
    EXPECT_EQ(look().first, restWidth);
}

TEST(ChatModePromptStarterRow, ItsHoverLookEasesOutOverAnEighthOfASecond)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    QWidget page;
    fillWith(page, QColor(20, 20, 22));
    auto *row = new ChatModePromptStarterRow(ChatModeOpenerRules::promptStarters().first(), &page);
    row->resize(400, 48);
    page.resize(400, 48);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The symbol's tile: white at 0.045 at rest, 0.09 hovered.
    const QPoint inTile(12, 24);
    const auto tile = [&] { return page.grab().toImage().pixelColor(inTile).lightness(); };
    const int rest = tile();
    pointerEnters(row);
    EXPECT_EQ(tile(), rest) << "nothing has moved yet";
    // 30 ms falls early in the ease and the total of 140 ms lies past its end, so the first
    // reading must differ from both the resting and the hovered tile.
    time.advance(30ms);
    const int early = tile();
    time.advance(110ms);
    const int hovered = tile();
    // Over the page's ground of 20, white at 0.045 gives 20 + 235 * 0.045, about 31, and at 0.09
    // about 41. That step of some 10 levels is why the margins here are so small.
    EXPECT_GT(hovered, rest + 8);
    EXPECT_GT(early, rest + 1);
    EXPECT_LT(early, hovered - 1) << "part way through the ease";
    pointerLeaves(row);
    time.advance(150ms);
    EXPECT_EQ(tile(), rest) << "back at rest";
}

// The composer over a real chat store whose composer state the test sets as the store would.
class ChatComposerTest : public ::testing::Test {
protected:
    // Stored settings outlive a test, so they are removed before the store is built. One test also
    // calls this by hand to start again: that replaces the store, so no composer over the old one
    // may still be alive. The recording lists are not cleared.
    void SetUp() override
    {
        for (const QString &key : {ChatComposerRules::showChatModelHelpButtonKey,
                                   ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey, QStringLiteral("dev.chatAgentBackend")})
            StandardDefaults::remove(key);
        ChatStore::Configuration configuration;
        // Startup work is off and the sound callback does nothing, so a test sees only the state
        // it sets itself.
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        store = std::make_unique<ChatStore>(std::move(configuration));
    }

    // Builds a composer with no parent, owned by the caller, whose callbacks record what the host
    // would be told. The composer takes the store by reference and the callbacks capture the
    // fixture, so it must be destroyed before either of them.
    std::unique_ptr<ChatComposerInput> makeComposer(ComposerVariant variant = ComposerVariant::fullPage)
    {
        ChatComposerInput::Callbacks callbacks;
        callbacks.onSubmitText = [this](const QString &text) { submitted.append(text); };
        callbacks.onQueueText = [this](const QString &text) { queued.append(text); };
        callbacks.onCancel = [this] { ++cancels; };
        // This callback writes back to the store as a host does, so typed text comes round to the
        // composer's input state. The others only record, and a submit, queue or cancel leaves the
        // store as it was until the test calls setComposer.
        callbacks.setChatInput = [this](const QString &text) { store->composerState().inputState().setText(text); };
        callbacks.onBusyChanged = [this](bool busy) { busyChanges.append(busy); };
        callbacks.onReasoningEffortSelected = [this](ChatReasoningEffortOption option) { efforts.append(option); };
        auto composer = std::make_unique<ChatComposerInput>(*store, nullptr, variant, std::move(callbacks));
        composer->setInputHeight(82);
        return composer;
    }

    // Replaces the composer state as a whole: a queued message or an available effort from an
    // earlier call is gone unless it is passed again. The text goes both into the values and into
    // the input state, and the events are run so that a composer already on screen has caught up
    // on return.
    void setComposer(const QString &text, bool busy, std::optional<QString> queuedMessage = std::nullopt,
                     bool effortAvailable = false)
    {
        ChatComposerState::Values values;
        values.text = text;
        values.isBusy = busy;
        values.queuedMessage = std::move(queuedMessage);
        values.isReasoningEffortAvailable = effortAvailable;
        store->composerState().update(values);
        store->composerState().inputState().setText(text);
        QCoreApplication::processEvents();
    }

    // Composers are locals of the test bodies, so they are gone before the fixture destroys this
    // store.
    std::unique_ptr<ChatStore> store;
    // The lists gather the calls of every composer a test makes, in the order they came.
    QStringList submitted;
    QStringList queued;
    int cancels = 0;
    QList<bool> busyChanges;
    QList<ChatReasoningEffortOption> efforts;
};

// While busy, the button queues only if there is text besides blanks and nothing is queued yet;
// otherwise it cancels. When idle it sends, and is disabled for an empty text. Blanks count as
// empty for the action but not for the overlay, which shows only over a text with no characters at
// all.
TEST_F(ChatComposerTest, TheActionButtonFollowsTheComposerStateTable)
{
    const QString longBanner = QStringLiteral(
        "Quorvel is working on your request. You can queue a message to be sent when the request is finished.");
    struct Case {
        const char *name;
        ComposerVariant variant;
        bool busy;
        QString text;
        std::optional<QString> queuedMessage;
        ChatComposerAction action;
        bool enabled;
        // No value means that no overlay is shown, which is not the same as an empty text.
        std::optional<QString> overlay;
    };
    const QList<Case> cases{
        {"busy, empty, nothing queued", ComposerVariant::fullPage, true, {}, {}, ChatComposerAction::cancel, true, longBanner},
        {"busy, empty, side panel", ComposerVariant::sidePanel, true, {}, {}, ChatComposerAction::cancel, true,
         QStringLiteral("Quorvel is working on your request.")},
        {"busy, blanks only", ComposerVariant::fullPage, true, QStringLiteral("   "), {}, ChatComposerAction::cancel, true, {}},
        {"busy, typed, nothing queued", ComposerVariant::fullPage, true, QStringLiteral("Trim it"), {},
         ChatComposerAction::queue, true, {}},
        {"busy, typed, one queued", ComposerVariant::fullPage, true, QStringLiteral("Trim it"), QStringLiteral("earlier"),
         ChatComposerAction::cancel, true, {}},
        {"idle, empty, full page", ComposerVariant::fullPage, false, {}, {}, ChatComposerAction::send, false, {}},
        {"idle, empty, opener", ComposerVariant::chatModeOpener, false, {}, {}, ChatComposerAction::send, false,
         QStringLiteral("Describe the edit, upload clips, or ask for a plan...")},
        {"idle, typed", ComposerVariant::fullPage, false, QStringLiteral("Cut"), {}, ChatComposerAction::send, true, {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The state is in the store before the composer exists, so the table checks what a new
        // composer picks up by itself, not what it learns from a later change.
        setComposer(row.text, row.busy, row.queuedMessage);
        auto composer = makeComposer(row.variant);
        EXPECT_EQ(composer->currentAction(), row.action);
        EXPECT_EQ(composer->actionButton()->action(), row.action);
        EXPECT_EQ(composer->actionButton()->isEnabled(), row.enabled);
        EXPECT_EQ(composer->shownOverlayText(), row.overlay);
    }
}

TEST_F(ChatComposerTest, TheActionButtonsHelpIsTheKitsHoverBubbleAndFollowsItsAction)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    // The container is declared before the composer, so the composer's unique_ptr deletes it first
    // and it leaves its parent. Declared the other way round, the container would delete its child
    // and the unique_ptr would delete it again.
    QWidget container;
    container.resize(520, 220);
    auto *tooltips = new HoverTooltipLayer(&container);
    setComposer(QStringLiteral("Cut"), false);
    auto composer = makeComposer(ComposerVariant::sidePanel);
    composer->setParent(&container);
    composer->setGeometry(0, 60, 520, composer->sizeHint().height());
    container.show();
    QCoreApplication::processEvents();
    QAbstractButton *button = composer->actionButton();
    EXPECT_TRUE(button->toolTip().isEmpty()) << "not the platform tooltip";
    pointerEnters(button);
    // The bubble comes only after the pointer has rested, so the clock is moved past that wait and
    // the bubble's appearance before it is looked for.
    time.advance(300ms + 120ms);
    ASSERT_EQ(tooltips->drawnBubbles().size(), 1);
    EXPECT_EQ(tooltips->drawnBubbles().first().text, QStringLiteral("Send message"));
    struct Case {
        const char *name;
        QString text;
        bool busy;
        QString help;
    } cases[] = {
        {"busy with text", QStringLiteral("Then trim"), true, QStringLiteral("Queue message")},
        {"busy, empty", QString(), true, QStringLiteral("Cancel request")},
        {"idle again", QStringLiteral("Cut"), false, QStringLiteral("Send message")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer stays on the button through these cases, so the bubble that is already up
        // has to change its text without a new hover.
        setComposer(c.text, c.busy);
        time.advance(50ms);
        ASSERT_EQ(tooltips->drawnBubbles().size(), 1);
        EXPECT_EQ(tooltips->drawnBubbles().first().text, c.help) << "the shown bubble follows the action";
    }
    pointerLeaves(button);
}

// The composer covers y 40 to 183, as its height is 144 and QRect's bottom is the last row inside.
// The samples at bottom - 3 and bottom - 30 are thus rows 180 and 153, in the middle column x =
// 248.
TEST_F(ChatComposerTest, TheDockIsTheWholeComposerWithItsInputEightPointsInsideAndItsShadowBeyond)
{
    // A host that pads the composer 8 points, as the chat view and the column do.
    QWidget host;
    host.resize(496, 220);
    auto composer = makeComposer(ComposerVariant::fullPage);
    composer->setInputHeight(80);
    composer->setParent(&host);
    composer->setGeometry(8, 40, 480, composer->sizeHint().height());
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(composer->sizeHint().height(), 80 + 8 + 40 + 16);
    EXPECT_EQ(composer->dockSlabRect(), QRectF(composer->rect())) << "the dock is the composer's whole frame";
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Only the children are drawn, onto an image filled with white. With the host's own background
    // drawn too, a pixel the composer does not touch would no longer be 255, and the shadow checks
    // below rest on that value.
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int x = 8 + 240;
    const int top = composer->y();
    const int bottom = composer->geometry().bottom();
    const auto lightness = [&](int px, int y) { return image.pixelColor(px, y).lightness(); };
    const int dock = lightness(x, bottom - 3);
    const int input = lightness(x, bottom - 30);
    EXPECT_GT(dock, input + 5) << "the input's darker ground lies inside the dock's";
    // Insets 1 to 7 are the dock's band between its outermost line and the input, which starts at
    // 8. A value that differs by more than 2 means that the input or its outline reaches into the
    // band.
    for (int inset = 1; inset <= 7; ++inset) {
        EXPECT_NEAR(lightness(x, bottom - inset), dock, 2) << "the dock's ground " << inset << " above its bottom";
        EXPECT_NEAR(lightness(x, top + inset), dock, 2) << "the dock's ground " << inset << " below its top";
        EXPECT_NEAR(lightness(8 + inset, top + 70), dock, 2) << "the dock's ground " << inset << " in from its side";
    }
    EXPECT_NEAR(lightness(x, bottom - 11), input, 2) << "the input, inside its outline, 8 points inside the dock";
    const int below = lightness(x, bottom + 3);
    EXPECT_LT(below, 255) << "the shadow falls below the composer";
    EXPECT_GT(below, 200) << "a soft shadow, not the dock";
    EXPECT_EQ(lightness(x, bottom + 9), 255) << "it ends a radius and the offset below";
    EXPECT_LT(lightness(8 - 2, top + 70), 255) << "and shows beside it";
}

TEST_F(ChatComposerTest, TheButtonIsDrawnInTheColourOfItsAction)
{
    struct Case {
        const char *name;
        bool busy;
        QString text;
        std::function<bool(QColor)> tint;
    };
    const QList<Case> cases{
        {"send is blue", false, QStringLiteral("Cut"), [](QColor c) { return c.blue() > 180 && c.red() < 90; }},
        {"queue is gray", true, QStringLiteral("Cut"),
         [](QColor c) { return std::abs(c.red() - c.blue()) < 20 && c.red() > 110 && c.red() < 190; }},
        {"cancel is red", true, {}, [](QColor c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        setComposer(row.text, row.busy);
        auto composer = makeComposer();
        // The grab comes before the button's position is read, because showing the composer at
        // this width is what lays it out.
        const QImage image = shownAndGrabbed(*composer, 480);
        const QRect button(composer->actionButton()->mapTo(composer.get(), QPoint(0, 0)),
                           composer->actionButton()->size());
        // The button's rectangle also holds its corners and its symbol, and a round face fills at
        // most about 0.785 of a square. A third of the pixels is enough to tell the colours apart.
        EXPECT_GT(countPixels(image, button, row.tint), button.width() * button.height() / 3);
    }
    // A disabled send is drawn at half strength: much less blue than an enabled one.
    setComposer({}, false);
    auto disabled = makeComposer();
    const QImage image = shownAndGrabbed(*disabled, 480);
    const QRect button(disabled->actionButton()->mapTo(disabled.get(), QPoint(0, 0)), disabled->actionButton()->size());
    // The same test of blue that an enabled send passes over a third of its area must not hold for
    // a single pixel here.
    EXPECT_EQ(countPixels(image, button, [](QColor c) { return c.blue() > 180 && c.red() < 90; }), 0);
}

// The submit callback only records, so the store still holds the text and is still idle after the
// first press. The composer itself must hold back the second click and the Return key; the side
// panel is used because Return submits there.
TEST_F(ChatComposerTest, ADoublePressSendsOnceUntilTheStoreAnswers)
{
    setComposer(QStringLiteral("Cut the intro"), false);
    auto composer = makeComposer(ComposerVariant::sidePanel);
    shownAndGrabbed(*composer, 480);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    QTest::keyClick(composer->textView(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("Cut the intro")});

    // The store answers (the turn starts): the next press sends again.
    setComposer(QStringLiteral("Cut the intro"), true);
    // Going busy and then idle in two calls lets the composer see both changes, since each call
    // runs the events.
    setComposer(QStringLiteral("Again"), false);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    EXPECT_EQ(submitted.size(), 2);
    EXPECT_EQ(submitted.last(), QStringLiteral("Again"));
    // The list starts with true, so a composer made while idle does not report its first state;
    // only changes are told.
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
}

TEST_F(ChatComposerTest, QueueSendsTheTrimmedTextAndCancelCancels)
{
    setComposer(QStringLiteral("  later please \n"), true);
    auto composer = makeComposer();
    shownAndGrabbed(*composer, 480);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    EXPECT_EQ(queued, QStringList{QStringLiteral("later please")});
    EXPECT_TRUE(submitted.isEmpty());

    // The text is now empty and the store still busy, so the same button has turned from queue to
    // cancel.
    setComposer({}, true);
    QTest::mouseClick(composer->actionButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(ChatComposerTest, TypingGoesToTheHostAndReturnOnlySubmitsInTheSidePanel)
{
    setComposer({}, false);
    auto fullPage = makeComposer(ComposerVariant::fullPage);
    shownAndGrabbed(*fullPage, 480);
    fullPage->textView()->setFocus();
    QTest::keyClicks(fullPage->textView(), QStringLiteral("Hi"));
    EXPECT_EQ(store->composerState().inputState().text(), QStringLiteral("Hi"));
    QTest::keyClick(fullPage->textView(), Qt::Key_Return);
    EXPECT_TRUE(submitted.isEmpty());
    // In the full page Return is an ordinary character: it reaches the store as a line break and
    // nothing is submitted.
    EXPECT_EQ(store->composerState().inputState().text(), QStringLiteral("Hi\n"));
}

TEST_F(ChatComposerTest, ModelControlsFollowTheBackendAndTheStoredSettings)
{
    setComposer({}, false, std::nullopt, true);
    {
        auto composer = makeComposer();
        EXPECT_TRUE(composer->showsModelControls());
        EXPECT_TRUE(composer->showsHelpButton());
        EXPECT_TRUE(composer->showsReasoningSelector());
        // The help symbol is white at 0.78 over the dark dock, never pure white.
        auto *help = composer->findChild<QWidget *>(QStringLiteral("composerModelHelp"));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->size(), QSize(22, 22));
        const QImage dock = shownAndGrabbed(*composer, 480);
        const QRect helpArea(help->mapTo(composer.get(), QPoint(0, 0)), help->size());
        int brightest = 0;
        for (int y = helpArea.top(); y <= helpArea.bottom(); ++y)
            for (int x = helpArea.left(); x <= helpArea.right(); ++x)
                brightest = std::max(brightest, dock.pixelColor(x, y).lightness());
        EXPECT_GT(brightest, 150);
        // White at 0.78 gives 199 plus 0.22 of the ground, so over any ground darker than about 70
        // the brightest pixel stays below 215. Pure white would give 255.
        EXPECT_LT(brightest, 215);
        EXPECT_EQ(composer->modelPicker()->toolTip(),
                  QStringLiteral("Change the model for the active thread. Cached on next send."));
        // An OpenCode model outside the three offered ones is listed last and marked.
        store->models().selectModel(FeatureFlags::Developer::LLMModel::kimiK25);
        const QStringList labels = composer->modelPickerLabels();
        // Three offered models and the selected one that is not among them make four. It is listed
        // so that the picker can still show the current choice.
        ASSERT_EQ(labels.size(), 4);
        EXPECT_TRUE(labels.last().endsWith(QStringLiteral(" (hidden)")));
        EXPECT_FALSE(labels.first().endsWith(QStringLiteral(" (hidden)")));

        // The effort callback only records the click and nothing stores it, so the high button is
        // still the checked one afterwards.
        QTest::mouseClick(composer->reasoningButton(ChatReasoningEffortOption::low), Qt::LeftButton);
        EXPECT_EQ(efforts, QList<ChatReasoningEffortOption>{ChatReasoningEffortOption::low});
        // The selector shows the stored effort, not the click.
        EXPECT_TRUE(composer->reasoningButton(ChatReasoningEffortOption::high)->isChecked());
    }
    StandardDefaults::setBool(ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey, true);
    {
        auto composer = makeComposer();
        EXPECT_FALSE(composer->showsModelControls());
        EXPECT_FALSE(composer->showsHelpButton());
    }
    // The key is removed before the last check, so that the missing selector comes from the
    // unavailable effort alone and not from the hidden model controls.
    StandardDefaults::remove(ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey);
    setComposer({}, false, std::nullopt, false);
    auto composer = makeComposer();
    EXPECT_FALSE(composer->showsReasoningSelector());
}

// A composer already on screen follows the settings as the settings sheet stores them: the
// stored values, then the backend-changed notice, without being made again.
TEST_F(ChatComposerTest, AShownComposersModelControlsFollowAChangeOfTheStoredSettings)
{
    struct Case {
        const char *name;
        std::function<void()> change;
        bool picker;
        bool help;
    };
    const Case cases[] = {
        {"reusing the global OpenCode sign-in",
         [] { StandardDefaults::setBool(ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey, true); }, false, false},
        {"switching to Claude Code while the sign-in is reused",
         [] {
             // The reused sign-in hides the controls only while OpenCode is the backend. It stays
             // on here to show that switching the backend is enough to keep them.
             StandardDefaults::setBool(ChatComposerRules::reuseGlobalOpenCodeOpenAIAuthKey, true);
             StandardDefaults::setString(ChatComposerRules::chatAgentBackendKey, QStringLiteral("claudecode"));
         },
         true, true},
        {"turning the help button off",
         [] { StandardDefaults::setBool(ChatComposerRules::showChatModelHelpButtonKey, false); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // the stored settings back at their defaults
        auto composer = makeComposer();
        shownAndGrabbed(*composer, 480);
        ASSERT_TRUE(composer->modelPicker()->isVisible());
        c.change();
        FeatureFlags::Developer::postChatAgentBackendDidChange();
        QWidget *help = composer->findChild<QWidget *>(QStringLiteral("composerModelHelp"));
        ASSERT_NE(help, nullptr);
        // The composer may need a turn of the event loop to follow the notice, so the test waits
        // for both widgets together. Checking them one after the other could catch a state in
        // between.
        EXPECT_TRUE(processEventsUntil(
            [&] { return composer->modelPicker()->isVisible() == c.picker && help->isVisible() == c.help; }))
            << "picker " << composer->modelPicker()->isVisible() << ", help " << help->isVisible();
        EXPECT_EQ(composer->showsModelControls(), c.picker);
    }
    // The last case leaves the help button switched off in the stored settings, and these outlive
    // the store, so they are cleared once more for whatever runs next.
    SetUp();
}

TEST_F(ChatComposerTest, TheModelHelpSheetCanHideTheHelpButtonForGood)
{
    auto composer = makeComposer();
    shownAndGrabbed(*composer, 480);
    composer->presentModelHelp();
    ASSERT_TRUE(composer->modelHelp());
    // A QPointer turns null when the sheet is deleted, which is how the test sees it close further
    // down. A plain pointer would dangle there.
    QPointer<ChatModelHelpModalView> help = composer->modelHelp();
    EXPECT_EQ(ChatModelHelpModalView::guidanceRows().size(), 3);
    EXPECT_EQ(ChatModelHelpModalView::guidanceRows().at(2).model, QStringLiteral("Gemini 3.5 Flash"));
    EXPECT_EQ(ChatModelHelpModalView::ratingAccessibilityLabel(3), QStringLiteral("3 out of 5"));
    // The explanation's heading sits 8 above its text, and the footer's buttons stand 8 apart.
    help->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    auto *thinkingTitle = help->findChild<QLabel *>(QStringLiteral("thinkingTitle"));
    auto *explanation = help->findChild<QLabel *>(QStringLiteral("thinkingExplanation"));
    ASSERT_TRUE(thinkingTitle && explanation);
    EXPECT_EQ(explanation->y() - (thinkingTitle->y() + thinkingTitle->height()), 8);
    QWidget *dontShow = help->dontShowAgainButton();
    QWidget *ok = help->okButton();
    EXPECT_EQ(ok->x() - (dontShow->x() + dontShow->width()), 8);
    EXPECT_EQ(help->width() - (ok->x() + ok->width()), 22);
    // The table: a header on its own lighter band, then three rows padded 12, their model names
    // in the 128-wide column; the header's band is lighter than a row's ground.
    auto *header = help->findChild<QWidget *>(QStringLiteral("modelHelpHeader"));
    const QList<QWidget *> rows = help->findChildren<QWidget *>(QStringLiteral("modelHelpRow"));
    ASSERT_TRUE(header);
    ASSERT_EQ(rows.size(), 3);
    auto *firstModel = rows.first()->findChild<QLabel *>();
    ASSERT_TRUE(firstModel);
    // The position is relative to the row, so (12, 12) is the row's padding itself.
    EXPECT_EQ(firstModel->geometry().topLeft(), QPoint(12, 12));
    EXPECT_EQ(firstModel->width(), 128);
    const QImage sheet = help->grab().toImage();
    // Samples 6 in from the left, half of the 12 of padding, so no letter can be hit.
    const auto groundAt = [&](QWidget *line) {
        // Left of the first column's text: the line's padding shows its ground.
        return sheet.pixelColor(line->mapTo(help.data(), QPoint(6, line->height() / 2))).lightness();
    };
    EXPECT_GT(groundAt(header), groundAt(rows.first()));
    // The divider under the title bar is the separator colour over the sheet's ground.
    const QList<QWidget *> dividers = help->findChildren<QWidget *>(QStringLiteral("modelHelpDivider"));
    ASSERT_FALSE(dividers.isEmpty());
    const QColor line = sheet.pixelColor(dividers.first()->mapTo(help.data(), QPoint(40, 0)));
    const QColor separator = SystemColors::separator();
    // Ordinary blending of the separator over the sheet's ground, whose red is 0.10 * 255 = 25.5.
    // A white separator at an alpha of 0.1, for example, would give 25.5 * 0.9 + 25.5, about 48.
    const double expectedRed = 0.10 * 255 * (1 - separator.alphaF()) + separator.red() * separator.alphaF();
    EXPECT_NEAR(line.red(), expectedRed, 1.5);
    auto *close = help->findChild<QToolButton *>(QStringLiteral("modelHelpClose"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->font().pixelSize(), 12);
    EXPECT_EQ(close->font().weight(), QFont::Bold);
    // The footer's buttons are titled in the sheet's 13-pixel system font, whatever the desktop's control font.
    for (QWidget *button : {help->dontShowAgainButton(), help->okButton()})
        EXPECT_EQ(button->font().pixelSize(), 13);
    QTest::mouseClick(help->dontShowAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return help.isNull(); }));
    EXPECT_FALSE(StandardDefaults::boolValue(ChatComposerRules::showChatModelHelpButtonKey));
    EXPECT_FALSE(composer->showsHelpButton());
    // A second composer reads the setting afresh, so this shows that the choice was stored and not
    // just applied to the composer that opened the sheet.
    EXPECT_FALSE(makeComposer()->showsHelpButton());
}

// Needs no composer; the fixture is used for its cleared settings. The sheet is made directly,
// with a callback that notes whether the help button should stay.
TEST_F(ChatComposerTest, TheModelHelpTableScoresEachModelWithFiveGlyphsTwoApart)
{
    // The setting is given a real value of true, so the last check shows that closing with Return
    // left it alone.
    StandardDefaults::setBool(ChatComposerRules::showChatModelHelpButtonKey, true);
    bool shownSetting = true;
    QPointer<ChatModelHelpModalView> help = new ChatModelHelpModalView([&](bool shown) { shownSetting = shown; });
    // Closing the sheet deletes it, so the test never deletes it itself and waits for the QPointer
    // to turn null. The callback refers to a local of this test, which is one more reason to wait.
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    const QImage sheet = help->grab().toImage();
    const QColor accent = SystemColors::accent();
    // A glyph is lit when some pixel of it is near the accent; a dim one is white at 0.18 on the dark ground.
    const auto isLit = [&](QWidget *glyph) {
        // Glyph positions are relative to their scale, so they are mapped to the sheet, whose grab
        // is the image being read.
        const QRect area(glyph->mapTo(help.data(), QPoint(0, 0)), glyph->size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = sheet.pixelColor(x, y);
                // The three channel differences add up to at most 765. Below 90 counts as the
                // accent, which allows for softened edges but not for dim white on the dark
                // ground.
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                        + std::abs(c.blue() - accent.blue()) < 90)
                    return true;
            }
        return false;
    };
    const QList<QWidget *> rows = help->findChildren<QWidget *>(QStringLiteral("modelHelpRow"));
    ASSERT_EQ(rows.size(), 3);
    struct Expected {
        int rating;
        int usage;
    };
    const QList<Expected> expected{{5, 5}, {4, 4}, {3, 3}};
    for (int r = 0; r < rows.size(); ++r) {
        const QList<QWidget *> scales = rows.at(r)->findChildren<QWidget *>(QStringLiteral("ratingScale"));
        ASSERT_EQ(scales.size(), 2);
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(QStringLiteral("row %1 scale %2").arg(r).arg(s).toStdString());
            // The first scale of a row is the rating and the second the usage.
            const int value = s == 0 ? expected.at(r).rating : expected.at(r).usage;
            EXPECT_EQ(scales.at(s)->accessibleName(), QString::number(value) + QStringLiteral(" out of 5"));
            const QList<QLabel *> glyphs = scales.at(s)->findChildren<QLabel *>(QStringLiteral("ratingGlyph"));
            ASSERT_EQ(glyphs.size(), 5);
            for (int i = 0; i < 5; ++i) {
                // Glyphs fill from the left: a value of 3 lights indexes 0, 1 and 2 and leaves 3
                // and 4 dim.
                EXPECT_EQ(isLit(glyphs.at(i)), i < value) << "glyph " << i;
                if (i > 0) {
                    EXPECT_EQ(glyphs.at(i)->x() - (glyphs.at(i - 1)->x() + glyphs.at(i - 1)->width()), 2);
                }
            }
        }
    }
    // Return is "Ok, got it": the sheet closes and the help button stays.
    QTest::keyClick(help.data(), Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return help.isNull(); }));
    // Only a callback with false could have changed this, so Return did not act as the button that
    // hides the help.
    EXPECT_TRUE(shownSetting);
    EXPECT_TRUE(StandardDefaults::boolValue(ChatComposerRules::showChatModelHelpButtonKey));
}

} // namespace
} // namespace quorvel::testing
