/*
 * Checks MentionTextView along two routes: inside a window over a MentionFocusTestState, and
 * through MentionInsertionHarness, which types, picks and presses keys. The state carries data
 * both ways: tests write the focus flag, the text or a pending mention into it, and read back the
 * focus, the open trigger and the rewritten text. Since the box may react later than the write,
 * tests poll for the reaction before they compare. A pending mention counts as taken once its slot
 * in the state is empty; the text and the drawn pixels are examined after that.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/MentionDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "shared/chat-widgets/MentionTokenSyntax.h"

#include <QImage>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// The id is new on each call, so two items with the same name are still different mentions;
// compare with the id of the item that was handed in.
MentionItem mentionSuiteTrack(const QString &name)
{
    MentionItem item;
    item.id = QUuid::createUuid();
    item.type.value = MentionItemType::Track{};
    item.displayName = name;
    return item;
}

// Pixels of the grabbed input within `tolerance` of `colour` (summed channel distance).
int mentionSuitePixelsNear(const QImage &image, const QColor &colour, int tolerance = 60)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The limit itself is excluded: with the default of 60, a pixel off by 20 in all three
            // channels sums to 60 and is not counted, while one off by 20, 20 and 19 is. Alpha
            // plays no part.
            count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                             + std::abs(pixel.blue() - colour.blue())
                         < tolerance
                         ? 1
                         : 0;
        }
    }
    return count;
}

// Counts pixels whose HSL lightness is above 150 of 255, which stands for light text on a darker
// box. A null image has no rows and gives 0.
int mentionSuiteBrightPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).lightness() > 150 ? 1 : 0;
    return count;
}

} // namespace

// The composer's mention text box as the user meets it: in a window of the running application,
// bound to its host's state, and without a window through its coordinator.
std::vector<TestCase> MentionTextViewDiagnosticsTests()
{
    return {
        {QStringLiteral("testFocusFlagGivesAndTakesKeyboardFocus"),
         []() -> QCoro::Task<> {
             // Declared before the harness built on it, so it is destroyed after the harness.
             MentionFocusTestState state;
             MentionFocusWindowHarness harness(state);
             MentionTextView &box = harness.hostingController().textView();
             state.setFocused(true);
             // Keyboard focus depends on the window becoming active, which arrives through the
             // event loop, so it is polled and not read straight after the flag is set.
             QCoro::Task<bool> focusing = HostedAssetsViewHarness::waitUntil([&] { return box.hasFocus(); });
             const bool focused = co_await focusing;
             Expect::that(focused, QStringLiteral("the focus flag did not give the box keyboard focus"));
             state.setFocused(false);
             QCoro::Task<bool> unfocusing = HostedAssetsViewHarness::waitUntil([&] { return !box.hasFocus(); });
             const bool released = co_await unfocusing;
             // The flag is read as well as the widget: a box that reported its old focus back
             // would have set it to true again.
             Expect::that(released && !state.isFocused(), QStringLiteral("clearing the focus flag kept the focus"));
             // A second round, because a binding that reacts to the first change alone would have
             // passed up to here.
             state.setFocused(true);
             QCoro::Task<bool> refocusing = HostedAssetsViewHarness::waitUntil([&] { return box.hasFocus(); });
             const bool again = co_await refocusing;
             Expect::that(again && state.isFocused(), QStringLiteral("the box did not take focus a second time"));
         }},
        {QStringLiteral("testHostTextIsDrawnAndPickedMentionIsInsertedAsItsToken"),
         []() -> QCoro::Task<> {
             MentionFocusTestState state;
             MentionFocusWindowHarness harness(state);
             MentionFocusHarnessView &view = harness.hostingController();
             QCoro::Task<bool> showing = HostedAssetsViewHarness::waitUntil([&] { return view.isVisible(); });
             // Holds whether the view is visible; that the box is empty is what the pixel count
             // below checks.
             const bool blank = co_await showing;
             Expect::that(blank, QStringLiteral("the harness window never showed"));
             // Below 20 and not exactly 0, which leaves room for a few light pixels that are not
             // text. The same count has to pass 100 once text is there.
             Expect::that(mentionSuiteBrightPixels(view.grab().toImage()) < 20, QStringLiteral("an empty box drew text"));

             // The text comes from the host and not from key presses, and must open a trigger all
             // the same. Its query is what follows the @ sign, here "mus".
             state.setText(QStringLiteral("Cut the beat to @mus"));
             QCoro::Task<bool> opening = HostedAssetsViewHarness::waitUntil([&] { return state.mentionTrigger().has_value(); });
             const bool opened = co_await opening;
             Expect::that(opened, QStringLiteral("the typed mention opened no trigger in the state"));
             Expect::equal(state.mentionTrigger()->query, QStringLiteral("mus"), QStringLiteral("trigger query"));
             Expect::that(mentionSuiteBrightPixels(view.grab().toImage()) > 100, QStringLiteral("the host's text is not drawn"));

             const MentionItem music = mentionSuiteTrack(QStringLiteral("Music"));
             state.setPendingMention(music);
             QCoro::Task<bool> inserting = HostedAssetsViewHarness::waitUntil([&] { return !state.pendingMention(); });
             const bool inserted = co_await inserting;
             Expect::that(inserted, QStringLiteral("the pending mention was never taken"));
             // The four characters "@mus" give way to the token; the words before them, with their
             // space, stay as they were.
             Expect::equal(state.text(), QStringLiteral("Cut the beat to [track:Music]"), QStringLiteral("text after the insertion"));
             Expect::that(!state.mentionTrigger(), QStringLiteral("the trigger stayed open after the insertion"));
             // The colours are looked up by the token's text without its square brackets.
             const QColor tokenColour = mentionTokenColors(QStringLiteral("track:Music")).foreground;
             // Smoothed glyph edges mix with the background, so pixels near the colour are counted
             // instead of exact matches.
             Expect::that(mentionSuitePixelsNear(view.grab().toImage(), tokenColour) > 40,
                          QStringLiteral("the inserted token is not drawn in its colour"));
         }},
        {QStringLiteral("testTypedMentionIsReplacedAndDeletedAsOneToken"),
         []() -> QCoro::Task<> {
             // insertsToken decides three things for a row: whether a trigger must be open,
             // whether the picked id is expected in the state, and whether the backspace step
             // runs.
             struct Row {
                 const char *name;
                 QString typed;
                 bool insertsToken;
                 QString afterPick;
             };
             static const std::vector<Row> rows{
                 {"open trigger", QStringLiteral("Duck @mus"), true, QStringLiteral("Duck [track:Music]")},
                 {"no trigger open", QStringLiteral("Duck the music"), false, QStringLiteral("Duck the music")},
             };
             for (const Row &row : rows) {
                 const QString what = QString::fromLatin1(row.name) + QStringLiteral(": ");
                 // Built anew for each row, so no text or selected ids carry over from the row
                 // before.
                 MentionInsertionHarness harness;
                 harness.type(row.typed);
                 QCoro::Task<bool> typing = HostedAssetsViewHarness::waitUntil([&] { return harness.state.text == row.typed; });
                 const bool typed = co_await typing;
                 Expect::that(typed, what + QStringLiteral("the typing never reached the state"));
                 Expect::equal(harness.state.mentionTrigger.has_value(), row.insertsToken, what + QStringLiteral("trigger open"));

                 const MentionItem music = mentionSuiteTrack(QStringLiteral("Music"));
                 harness.pick(music);
                 // The mention must be consumed in both rows. With no trigger open it is dropped:
                 // the text stays the same and no id is recorded.
                 QCoro::Task<bool> picking = HostedAssetsViewHarness::waitUntil([&] { return !harness.state.pendingMention; });
                 const bool taken = co_await picking;
                 Expect::that(taken, what + QStringLiteral("the pending mention was never taken"));
                 Expect::equal(harness.state.text, row.afterPick, what + QStringLiteral("text after the pick"));
                 Expect::equal(harness.state.selectedMentionIDs,
                               row.insertsToken ? QList<QUuid>{music.id} : QList<QUuid>{}, what + QStringLiteral("inserted mentions"));
                 if (!row.insertsToken)
                     continue;
                 // The token goes as a unit: one key press takes all 13 characters of
                 // "[track:Music]" and leaves "Duck " with its space. The state is read without
                 // waiting, so the edit has to be in it when press() returns.
                 harness.press(Qt::Key_Backspace);
                 Expect::equal(harness.state.text, QStringLiteral("Duck "), what + QStringLiteral("text after one backspace"));
             }
         }},
    };
}

} // namespace quorvel::SelfTestSuites
