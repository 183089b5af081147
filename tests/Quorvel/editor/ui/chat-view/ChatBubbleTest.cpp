/*
 * Checks how a chat bubble picks what it shows for a message, how that content is drawn, and how
 * the copy button and the render counter behave over time. A bubble is built from an inputs value
 * or updated through setInputs, and the tests then look its child widgets up by object name or
 * type, measure them or sample pixels of a grab. Geometry and colour checks come after the bubble
 * has been shown at a fixed width, because positions mean nothing before layout. Tests that depend
 * on time drive a stepped clock, so their limits are exact to the millisecond. The render counter
 * and the application log are shared by the whole process, so the test that reads them clears both
 * first.
 */
#include "ChatViewTestSupport.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaRenderCounter.h"
#include "Quorvel/editor/ui/chat-view/ChatVideoPlayerView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/MediaFixtures.h"
#include "Quorvel/editor/ui/chat-view/CopyMessageButton.h"
#include "Quorvel/editor/ui/chat-view/markdown/AssetChipView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownCodeBlockView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownInlineRunView.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "shared/chat-widgets/CappedMessageScrollContainer.h"
#include "shared/process/LoggingService.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace quorvel {
namespace {

using Variant = ChatBubble::Variant;
using testing::countPixels;
using testing::shownAndGrabbed;

// Gives each message a fresh random id, so two messages made here can be told apart in the testing
// hook's record. Fields not set here keep the defaults of the inputs type, and a test overrides
// the loading flag, status or hook afterwards.
ChatBubble::Inputs message(QString text, bool isUser = false)
{
    ChatBubble::Inputs inputs;
    inputs.messageId = QUuid::createUuid();
    inputs.text = std::move(text);
    inputs.isUser = isUser;
    return inputs;
}

// The file holds five bytes of plain text, enough where a test needs only an existing path and no
// decodable frame. The name has a space on purpose: full encoding turns it into %20, so the
// address survives the rule that a raw space makes it no address. The scratch directory must
// outlive the returned address.
QString videoFile(const testing::ScratchDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("take one.mp4")));
    file.open(QIODevice::WriteOnly);
    file.write("video");
    return QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
}

TEST(ChatBubbleVariants, TheFirstMatchingCaseDecidesWhatIsShown)
{
    testing::ScratchDir dir;
    const QString video = videoFile(dir);
    struct Case {
        const char *name;
        QString text;
        bool isUser;
        bool isLoading;
        ChatInterruptionStatus status;
        Variant expected;
    };
    // The rows fix the order of precedence: interruption status first, then a video address, then
    // the sender, then loading. Several rows set flags that a later case would also match. "video
    // while the agent works" is loading and from the agent, yet stays a video. With two spaces
    // after the prefix, the rest begins with a space and is read as text, so the row from the user
    // falls through to the user variant.
    const QList<Case> cases{
        {"failed wins over text", "some text", false, false, ChatInterruptionStatus::failed, Variant::interruptionBadge},
        {"interrupted user message", "hi", true, false, ChatInterruptionStatus::interrupted, Variant::interruptionBadge},
        {"video of an existing file", "[video] " + video, true, false, ChatInterruptionStatus::healthy, Variant::video},
        {"video while the agent works", "[video] " + video, false, true, ChatInterruptionStatus::healthy, Variant::video},
        {"prefix without its space", "[video]" + video, true, false, ChatInterruptionStatus::healthy, Variant::user},
        {"a web address", "[video] https://example.com/v.mp4", false, false, ChatInterruptionStatus::healthy, Variant::video},
        {"a missing file", "[video] file:///no/such/file.mp4", false, false, ChatInterruptionStatus::healthy, Variant::video},
        {"a folder", "[video] " + QUrl::fromLocalFile(dir.path()).toString(), true, false, ChatInterruptionStatus::healthy, Variant::video},
        {"nothing after the prefix", "[video] ", true, false, ChatInterruptionStatus::healthy, Variant::user},
        {"the rest is not trimmed", "[video]  " + video, true, false, ChatInterruptionStatus::healthy, Variant::user},
        {"an address with a raw space is no address", "[video] file:///tmp/a b.mp4", true, false, ChatInterruptionStatus::healthy, Variant::user},
        {"user", "hello", true, true, ChatInterruptionStatus::healthy, Variant::user},
        {"thinking", "", false, true, ChatInterruptionStatus::healthy, Variant::thinking},
        {"reply", "done", false, false, ChatInterruptionStatus::healthy, Variant::reply},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubble::Inputs inputs = message(c.text, c.isUser);
        inputs.isLoading = c.isLoading;
        inputs.interruptionStatus = c.status;
        // The variant is worked out from the inputs alone, without building a bubble, so this
        // table needs no widget or layout.
        EXPECT_EQ(ChatBubble::variant(inputs), c.expected);
    }
}

TEST(ChatBubbleViews, BadgesReplaceTheTextAndSitOnTheLeadingSide)
{
    struct Case {
        const char *name;
        ChatInterruptionStatus status;
        bool isUser;
        QString icon;
        QString label;
    };
    const QList<Case> cases{
        {"failed reply", ChatInterruptionStatus::failed, false, "exclamationmark.circle", "Failed"},
        {"interrupted prompt", ChatInterruptionStatus::interrupted, true, "stop.circle", "Interrupted by user"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubble::Inputs inputs = message(QStringLiteral("the hidden text"), c.isUser);
        inputs.interruptionStatus = c.status;
        ChatBubble bubble(inputs);
        shownAndGrabbed(bubble, 500);
        QStringList texts;
        // Gathers the text of every label in the bubble, at any depth, so the hidden message would
        // be found even in a nested label.
        for (QLabel *label : bubble.findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(c.label));
        EXPECT_FALSE(texts.contains(QStringLiteral("the hidden text")));
        // The icon label carries its symbol name as object name. Asserting exactly one match also
        // guards the next line, since taking the first element of an empty list is not allowed.
        ASSERT_EQ(bubble.findChildren<QLabel *>(c.icon).size(), 1);
        const QWidget *capsule = bubble.findChildren<QLabel *>(c.icon).first()->parentWidget();
        // An x of 0 is expected for the user's prompt too, although a user's ordinary bubble sits
        // on the trailing side.
        EXPECT_EQ(capsule->mapTo(&bubble, QPoint(0, 0)).x(), 0);
    }
}

TEST(ChatBubbleViews, AVideoMessageShowsAPlayerOfTheFileAndTheSpinnerOnlyForTheWorkingAgent)
{
    testing::ScratchDir dir;
    ChatBubble::Inputs fromUser = message("[video] " + videoFile(dir), true);
    ChatBubble user(fromUser);
    const QImage grab = shownAndGrabbed(user, 900);
    QWidget *player = user.findChild<QWidget *>(QStringLiteral("inlineVideoPlayer"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->size(), ChatBubble::videoPlayerSize);
    // A player view: no cursor or hover text of its own.
    EXPECT_FALSE(player->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(player->toolTip(), QString());
    // The blue bubble shows around the player, on the trailing side.
    const QPoint playerAt = player->mapTo(&user, QPoint(0, 0));
    // Samples 8 pixels left of the player and 200 below its top, which lies in the bubble's
    // padding and well away from the corners. Blue must exceed red by more than 40, which a gray
    // or a plain window background would not do.
    const QColor around = grab.pixelColor(playerAt.x() - 8, playerAt.y() + 200);
    EXPECT_GT(around.blue(), around.red() + 40);
    // The player is 640 wide in a 900 wide bubble, so flush right it would start at 260. Anything
    // beyond 200 leaves room for padding and still rules out the leading side.
    EXPECT_GT(playerAt.x(), 900 - 700);

    ChatBubble::Inputs fromAgent = message("[video] " + videoFile(dir), false);
    fromAgent.isLoading = true;
    ChatBubble agent(fromAgent);
    shownAndGrabbed(agent, 900);
    const QWidget *agentPlayer = agent.findChild<QWidget *>(QStringLiteral("inlineVideoPlayer"));
    ASSERT_NE(agentPlayer, nullptr);
    EXPECT_LT(agentPlayer->mapTo(&agent, QPoint(0, 0)).x(), 40);
    // The 12 is the top offset that the user's player has with no spinner, checked on the next
    // line. Being more than 8 below that means something takes up space above the agent's player.
    EXPECT_GT(agentPlayer->mapTo(&agent, QPoint(0, 0)).y(), 12 + 8); // the spinner above it
    EXPECT_EQ(player->mapTo(&user, QPoint(0, 0)).y(), 12);
}

// How many pixels of `area` are within a few levels of `rgb`.
int pixelsNear(const QImage &image, const QRect &area, unsigned rgb)
{
    // The alpha byte is ignored here, so callers may pass the colour with or without it. Each
    // channel must differ by less than 40, so a wanted red of 100 accepts 61 to 139.
    const QColor wanted = QColor::fromRgb(rgb);
    return countPixels(image, area, [&](QColor c) {
        return std::abs(c.red() - wanted.red()) < 40 && std::abs(c.green() - wanted.green()) < 40
               && std::abs(c.blue() - wanted.blue()) < 40;
    });
}

TEST(ChatBubbleViews, AVideoMessageShowsTheClipsFirstFrameAndAPlayerOnClick)
{
    testing::ScratchDir dir;
    const QString clip = testing::makeColourClip(dir.path(), QStringLiteral("take.mp4"), 320, 240, 2, 30);
    // With no clip the later waits and colour checks would fail for an unrelated reason, so the
    // test stops here.
    ASSERT_FALSE(clip.isEmpty());
    ChatBubble bubble(message("[video] " + QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded), true));
    shownAndGrabbed(bubble, 900);
    auto *player = bubble.findChild<ChatVideoPlayerView *>();
    ASSERT_NE(player, nullptr);
    // The first frame arrives through the event loop, so events must run while waiting, for at
    // most 30 seconds. The flag says only that loading ended, with or without a frame, which is
    // why the frame itself is asserted next.
    ASSERT_TRUE(testing::processEventsUntil([&] { return player->firstFrameLoadEnded(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(player->firstFrame().has_value());
    EXPECT_EQ(player->player(), nullptr) << "nothing plays before the click";

    // The first second's colour fills the fitted frame (560 by 420 in the 640 by 420 player) but
    // for the play symbol's disc; the bars beside it stay black.
    const QImage grab = bubble.grab().toImage();
    // The 320 by 240 clip scaled by 1.75 gives 560 by 420, which leaves a bar 40 pixels wide on
    // each side of the 640 wide player. The sample at 150 from the left is therefore inside the
    // frame and still clear of the play symbol in the middle.
    const QRect area(player->mapTo(&bubble, QPoint(0, 0)), player->size());
    const QColor shown = grab.pixelColor(area.left() + 150, area.center().y());
    EXPECT_EQ(pixelsNear(grab, QRect(area.left() + 150, area.center().y(), 1, 1), testing::colourClipRgb(0)), 1)
        << "the frame's colour is not the clip's first second: " << shown.name().toStdString();
    // The fitted frame has 560 × 420 = 235,200 pixels and 200,000 must match, which leaves 35,200
    // for the play symbol and its edges.
    EXPECT_GT(pixelsNear(grab, area, shown.rgb() & 0xffffff), 500 * 400);
    // The adjusted rectangle is 640 - 4 - 620 = 16 pixels wide, starts 4 pixels in, and so lies
    // wholly inside the 40 pixel bar on the left. None of its pixels may carry the clip's colour.
    EXPECT_EQ(pixelsNear(grab, area.adjusted(4, 20, -620, -20), shown.rgb() & 0xffffff), 0) << "the bars beside the frame";

    // The click lands on the centre of the 640 by 420 view. The inner player exists only from this
    // point on, as the null check above shows.
    QTest::mouseClick(player, Qt::LeftButton, {}, QPoint(320, 210));
    ASSERT_NE(player->player(), nullptr);
    EXPECT_TRUE(player->player()->isVisible());
    EXPECT_EQ(player->player()->content(), AssetPlayerView::Content::player);
}

// Any address gets the player; only a local file is ever read, so an address on the web or a file
// that is not there shows the player with no frame.
TEST(ChatBubbleViews, AVideoMessageOfAnAddressThatIsNoLocalFileShowsAnEmptyPlayer)
{
    const QList<std::pair<const char *, QString>> cases{
        {"a web address", QStringLiteral("[video] https://example.com/clip.mp4")},
        {"a missing file", QStringLiteral("[video] file:///no/such/clip.mp4")},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        ChatBubble bubble(message(text, true));
        shownAndGrabbed(bubble, 900);
        auto *player = bubble.findChild<ChatVideoPlayerView *>();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->size(), ChatBubble::videoPlayerSize);
        // The prefix "[video] " is 8 characters long with its space, so the rest from index 8 is
        // the address the view must hold unchanged.
        EXPECT_EQ(player->file(), QUrl(text.mid(8)));
        // Loading must be reported as ended even when there is nothing to read. Otherwise this
        // wait would run its full 30 seconds and fail.
        ASSERT_TRUE(testing::processEventsUntil([&] { return player->firstFrameLoadEnded(); }, std::chrono::seconds(30)));
        EXPECT_FALSE(player->firstFrame().has_value());
    }
}

TEST(ChatBubbleViews, AUserMessageDrawsItsRegisteredCommandInTheAccentColour)
{
    struct Case {
        const char *name;
        QString text;
        bool coloured;
    };
    const QList<Case> cases{
        {"registered command", QStringLiteral("/clip the intro"), true},
        {"not a command", QStringLiteral("clip the intro"), false},
        {"unregistered command", QStringLiteral("/nosuchcommand please"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubble bubble(message(c.text, true));
        const QImage grab = shownAndGrabbed(bubble, 600);
        auto *text = bubble.findChild<RegisteredSlashCommandText *>(QStringLiteral("userMessageText"));
        ASSERT_NE(text, nullptr);
        // Counting is limited to the text widget, but that area includes the bubble's fill behind
        // the letters. The uncoloured rows therefore hold only while that fill differs from the
        // accent by 40 or more in at least one channel.
        const QRect area(text->mapTo(&bubble, QPoint(0, 0)), text->size());
        const QColor accent = SystemColors::accent();
        const int accentInk = countPixels(grab, area, [&](QColor p) {
            return std::abs(p.red() - accent.red()) < 40 && std::abs(p.green() - accent.green()) < 40
                   && std::abs(p.blue() - accent.blue()) < 40;
        });
        // More than 15 matching pixels counts as coloured, so a few stray edge pixels do not turn
        // an uncoloured row into a failure. The count is printed when the check fails.
        EXPECT_EQ(accentInk > 15, c.coloured) << accentInk;
    }
}

// `fill` laid over `ground`, as a grab shows a translucent colour.
QColor over(QColor fill, QColor ground)
{
    // Each channel is the fill weighted by its alpha plus the ground weighted by the remainder,
    // then rounded. A fill of 142 at alpha 0.2 over a ground of 30 gives 28.4 + 24 = 52.4, so 52.
    // The ground is taken as opaque and its own alpha is not used.
    const double a = fill.alphaF();
    const auto mix = [a](int top, int below) { return int(std::lround(top * a + below * (1 - a))); };
    return QColor(mix(fill.red(), ground.red()), mix(fill.green(), ground.green()), mix(fill.blue(), ground.blue()));
}

TEST(ChatBubbleViews, BubblesAreFilledWithThePlatformsColours)
{
    struct Case {
        const char *name;
        ChatBubble::Inputs inputs;
        const char *surface;
        QColor fill;
    };
    ChatBubble::Inputs failed = message(QStringLiteral("lost"));
    failed.interruptionStatus = ChatInterruptionStatus::failed;
    ChatBubble::Inputs thinking = message(QString());
    thinking.isLoading = true;
    // The third column is the object name used to find the surface. A badge's capsule is reached
    // through its icon, so that row names the icon.
    const QList<Case> cases{
        {"the user's prompt: blue at 0.8", message(QStringLiteral("trim the intro"), true), "userBubble",
         SystemColors::withOpacity(SystemColors::blue(), 0.8)},
        {"the thinking panel: gray at 0.2", thinking, "thinkingPanel", SystemColors::withOpacity(SystemColors::gray(), 0.2)},
        {"a badge: secondary at 0.12", failed, "exclamationmark.circle",
         SystemColors::withOpacity(SystemColors::secondaryText(), 0.12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatBubble bubble(c.inputs);
        const QImage grab = shownAndGrabbed(bubble, 600);
        QWidget *surface = bubble.findChild<QWidget *>(QString::fromLatin1(c.surface));
        ASSERT_NE(surface, nullptr);
        if (qobject_cast<QLabel *>(surface)) // the badge's icon sits on its capsule
            surface = surface->parentWidget();
        const QRect area(surface->mapTo(&bubble, QPoint(0, 0)), surface->size());
        // Samples the middle of the surface three pixels under its top edge, above the text or
        // icon, so that only the fill is measured.
        const QColor shown = grab.pixelColor(area.center().x(), area.top() + 3);
        const QColor wanted = over(c.fill, bubble.palette().color(QPalette::Window));
        // The three channel differences are added up and may reach 6 in total, about two levels a
        // channel, to absorb rounding in the blend.
        EXPECT_LE(std::abs(shown.red() - wanted.red()) + std::abs(shown.green() - wanted.green())
                      + std::abs(shown.blue() - wanted.blue()),
                  6)
            << qPrintable(shown.name()) << " wanted " << qPrintable(wanted.name());
    }
}

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ChatBubbleTestingHook, RepliesRecordTheirCharacterCountAndLayout)
{
    struct Case {
        const char *name;
        QString text;
        qint64 count;
        bool scrolled;
    };
    // Characters here are what a reader sees, not UTF-16 units. A flag takes four units, so 2501
    // flags are 10,004 units but count as 2501. An e with a combining accent takes two, so 2500 of
    // them are 5000 units yet stay at the limit. The layout scrolls above 2500, not at it. The
    // last text is 8 + 10 = 18 characters, and the spaces after its prefix keep it from being an
    // address.
    const QList<Case> cases{
        {"2500 characters", repeated("a", 2500), 2500, false},
        {"2501 characters", repeated("a", 2501), 2501, true},
        {"2501 flags count as characters", repeated("\U0001F1E9\U0001F1EA", 2501), 2501, true},
        {"2500 combined characters", repeated("e\u0301", 2500), 2500, false},
        {"a video prefix before no address is text", "[video] not a file", 18, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto hook = std::make_shared<ChatViewTestingHook>();
        ChatBubble::Inputs inputs = message(c.text);
        inputs.testingHook = hook;
        ChatBubble bubble(inputs);
        // The record must already exist once the constructor returns, with nothing shown. It is
        // asserted before being dereferenced below.
        ASSERT_TRUE(hook->lastAssistantLayoutRecord);
        EXPECT_EQ(*hook->lastAssistantLayoutRecord,
                  (ChatViewTestingHook::AssistantLayoutRecord{inputs.messageId, c.count, c.scrolled}));
        // The record and the container agree: the count is the one the cap uses.
        auto *container = bubble.findChild<CappedMessageScrollContainer *>();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->scrollView() != nullptr, c.scrolled);
    }
}

TEST(ChatBubbleTestingHook, OnlyOrdinaryRepliesTouchTheHookAndTheLastEvaluatedWins)
{
    testing::ScratchDir dir;
    auto hook = std::make_shared<ChatViewTestingHook>();
    // These are, in order, a prompt, a thinking panel, a failed reply and a video. The second and
    // third become so only through the two lines that follow, and none of them may write a record.
    QList<ChatBubble::Inputs> others{message("prompt", true), message("", false), message("failed", false),
                                     message("[video] " + videoFile(dir), false)};
    others[1].isLoading = true;
    others[2].interruptionStatus = ChatInterruptionStatus::failed;
    for (ChatBubble::Inputs inputs : others) {
        inputs.testingHook = hook;
        ChatBubble bubble(inputs);
    }
    EXPECT_FALSE(hook->lastAssistantLayoutRecord);

    ChatBubble::Inputs first = message("first reply");
    ChatBubble::Inputs second = message("second");
    first.testingHook = second.testingHook = hook;
    ChatBubble a(first);
    ChatBubble b(second);
    EXPECT_EQ(hook->lastAssistantLayoutRecord->messageId, second.messageId);
    // Setting equal inputs must still write the record, although it keeps the drawn content. The
    // record therefore follows the latest evaluation and not the latest redraw.
    a.setInputs(first); // evaluated again, unchanged
    EXPECT_EQ(hook->lastAssistantLayoutRecord->messageId, first.messageId);

    // Without a hook the bubble draws the same.
    ChatBubble::Inputs plain = first;
    plain.testingHook = nullptr;
    ChatBubble withoutHook(plain);
    // Both bubbles hold the same text and are shown at the same width, so the images can be
    // compared pixel for pixel.
    EXPECT_EQ(shownAndGrabbed(withoutHook, 400), shownAndGrabbed(a, 400));
}

TEST(ChatBubbleViews, AnUnchangedMessageIsNotRenderedAgain)
{
    ChatBubble::Inputs inputs = message(QStringLiteral("A reply with `code` and a table:\n| a |\n|---|\n| 1 |"));
    ChatBubble bubble(inputs);
    // The guarded pointer becomes null when the widget is deleted. That tells a kept widget from a
    // new one that happens to be placed at the same address.
    const QPointer<QWidget> drawn = bubble.content();
    bubble.setInputs(inputs);
    // A reply does not show the detail log, so a change to the log alone must leave its content
    // widget in place.
    ChatBubble::Inputs logOnly = inputs;
    logOnly.detailLog = QStringLiteral("tool call");
    bubble.setInputs(logOnly);
    EXPECT_EQ(bubble.content(), drawn.data());

    // A new copy action alone keeps the drawn reply, and its code blocks copy through the new one.
    QStringList copiedBy;
    ChatBubble::Inputs withCode = message(QStringLiteral("Run:\n```\nmake test\n```"));
    withCode.onCopyCodeBlock = [&](const QString &code) { copiedBy.append(QStringLiteral("first:") + code); };
    ChatBubble codeBubble(withCode);
    const QPointer<QWidget> codeDrawn = codeBubble.content();
    // The drawn code block must reach the copy action through the bubble's current inputs. If it
    // had kept the action it was built with, the list would read "first:make test". The copied
    // code also has no closing newline.
    withCode.onCopyCodeBlock = [&](const QString &code) { copiedBy.append(QStringLiteral("second:") + code); };
    codeBubble.setInputs(withCode);
    EXPECT_EQ(codeBubble.content(), codeDrawn.data());
    codeBubble.findChild<MarkdownCodeBlockView *>()->copyCode();
    EXPECT_EQ(copiedBy, QStringList{QStringLiteral("second:make test")});

    ChatBubble::Inputs edited = inputs;
    edited.text += QStringLiteral(" more");
    bubble.setInputs(edited);
    // No events run after setInputs, so the old content has to be gone by the time that call
    // returns.
    EXPECT_TRUE(drawn.isNull());
    EXPECT_NE(bubble.content(), nullptr);
}

TEST(ChatBubbleViews, TheThinkingPanelStartsCollapsedAndFollowsTheLog)
{
    ChatBubble::Inputs inputs = message(QString());
    inputs.isLoading = true;
    ChatBubble bubble(inputs);
    const QImage collapsed = shownAndGrabbed(bubble, 500);
    EXPECT_FALSE(bubble.isDetailExpanded());
    // While the panel is collapsed, the log area and its placeholder do not exist at all, so both
    // accessors return null.
    EXPECT_EQ(bubble.detailLogArea(), nullptr);
    EXPECT_EQ(bubble.detailLogPlaceholder(), nullptr);
    ASSERT_NE(bubble.thinkingHeader(), nullptr);
    const QStringList labels = [&] {
        QStringList texts;
        for (QLabel *label : bubble.findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }();
    EXPECT_TRUE(labels.contains(QStringLiteral("Thinking....")));
    // Collapsed, the panel is the header alone, drawn on its gray panel.
    EXPECT_EQ(collapsed.height(), bubble.thinkingHeader()->sizeHint().height());
    EXPECT_GT(countPixels(collapsed, collapsed.rect(), testing::isLightInk), 20);

    QTest::mouseClick(bubble.thinkingHeader(), Qt::LeftButton);
    EXPECT_TRUE(bubble.isDetailExpanded());
    const QImage emptyLog = shownAndGrabbed(bubble, 500);
    ASSERT_NE(bubble.detailLogPlaceholder(), nullptr);
    // The placeholder is as tall as the log area, so the panel keeps its height when the first log
    // line arrives.
    EXPECT_EQ(bubble.detailLogPlaceholder()->height(), ChatBubble::detailLogHeight);
    EXPECT_GE(emptyLog.height(), collapsed.height() + ChatBubble::detailLogHeight);

    QStringList log;
    // Thirty lines are more than the log area can show. Without that overflow the maximum would be
    // 0, and the check that the bar sits at its maximum would pass without proving anything.
    for (int i = 0; i < 30; ++i)
        log.append(QStringLiteral("step %1").arg(i));
    inputs.detailLog = log.join(QLatin1Char('\n'));
    bubble.setInputs(inputs);
    // The scroll to the end is checked only after pending events have run, since the scroll range
    // depends on the new text having been laid out.
    QCoreApplication::processEvents();
    QScrollArea *area = bubble.detailLogArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->height(), ChatBubble::detailLogHeight);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());

    inputs.detailLog += QStringLiteral("\nstep 30\nstep 31\nstep 32");
    bubble.setInputs(inputs);
    QCoreApplication::processEvents();
    EXPECT_EQ(bubble.detailLogArea(), area); // the same area, scrolled on to the newest line
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
    EXPECT_EQ(area->widget()->objectName(), QStringLiteral("detailBottom"));

    // Scrolled up by the reader, each new line brings the newest lines back.
    for (int i = 33; i < 36; ++i) {
        // Stands in for a reader who has scrolled to the top. Each pass moves the bar away again,
        // so every new line has to bring it back by itself.
        area->verticalScrollBar()->setValue(0);
        inputs.detailLog += QStringLiteral("\nstep %1").arg(i);
        bubble.setInputs(inputs);
        QCoreApplication::processEvents();
        EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum()) << i;
    }

    QTest::mouseClick(bubble.thinkingHeader(), Qt::LeftButton);
    EXPECT_FALSE(bubble.isDetailExpanded());
    EXPECT_EQ(bubble.detailLogArea(), nullptr);

    // Lines that arrive while it is collapsed are there, newest in view, when it opens again.
    inputs.detailLog += QStringLiteral("\nstep 36\nstep 37");
    bubble.setInputs(inputs);
    QTest::mouseClick(bubble.thinkingHeader(), Qt::LeftButton);
    shownAndGrabbed(bubble, 500);
    // The log area is fetched again because collapsing removed the earlier one, and the old
    // pointer must not be used after that.
    QScrollArea *reopened = bubble.detailLogArea();
    ASSERT_NE(reopened, nullptr);
    EXPECT_GT(reopened->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(reopened->verticalScrollBar()->value(), reopened->verticalScrollBar()->maximum());
}

TEST(ChatBubbleViews, UserAndReplyBubblesCapTheirLongTextsAtTheirOwnThresholds)
{
    // A prompt scrolls above 2000 characters, so 2001 and 2000 stand on either side of its limit.
    // The reply's 2200 characters are over the prompt's limit but under its own limit of 2500,
    // which shows that the two are kept apart.
    ChatBubble user(message(repeated("u", 2001), true));
    ChatBubble shortUser(message(repeated("u", 2000), true));
    ChatBubble reply(message(repeated("r ", 1100)));
    EXPECT_NE(user.findChild<CappedMessageScrollContainer *>()->scrollView(), nullptr);
    EXPECT_EQ(shortUser.findChild<CappedMessageScrollContainer *>()->scrollView(), nullptr);
    EXPECT_EQ(reply.findChild<CappedMessageScrollContainer *>()->scrollView(), nullptr); // 2200 characters
    shownAndGrabbed(user, 800);
    EXPECT_LE(user.findChild<CappedMessageScrollContainer *>()->parentWidget()->width(), 420);
}

TEST(ChatBubbleViews, AHostileReplyRendersCappedAndBounded)
{
    // 200,000 characters of words with asset paths among them, a table of a thousand rows and
    // list items nested a hundred deep, in one reply.
    QString text;
    // The sentence is 56 characters long, so the loop stops after 3572 copies, at 200,032. It
    // holds no line break, which makes all of it one paragraph.
    while (text.size() < 200000)
        text += QStringLiteral("Lorem ipsum dolor sit amet, see assets/video/a.mp4 now. ");
    QStringList rest{QStringLiteral("| n |"), QStringLiteral("|---|")};
    for (int i = 0; i < 1000; ++i)
        rest.append(QStringLiteral("| %1 |").arg(i));
    // The empty entry becomes a blank line, which ends the table so that the list items are not
    // taken as further rows.
    rest.append(QString());
    // Each level is indented two more spaces, up to 198 for the last. The script tags are there as
    // text inside the items.
    for (int depth = 0; depth < 100; ++depth)
        rest.append(QString(depth * 2, QLatin1Char(' ')) + QStringLiteral("- <script>x</script>"));
    text += QLatin1Char('\n') + rest.join(QLatin1Char('\n'));
    auto hook = std::make_shared<ChatViewTestingHook>();
    ChatBubble::Inputs inputs = message(text);
    inputs.testingHook = hook;
    ChatBubble bubble(inputs);
    const QImage grab = shownAndGrabbed(bubble, 600);
    EXPECT_LE(grab.height(), 420 + 8);
    EXPECT_GT(countPixels(grab, grab.rect(), testing::isLightInk), 100);
    // The expected count comes from the container's own counting function, so the record and the
    // cap are held to the same number for a text this long.
    EXPECT_EQ(hook->lastAssistantLayoutRecord->textCount, CappedMessageScrollContainer::characterCount(text));
    EXPECT_TRUE(hook->lastAssistantLayoutRecord->usesScrolledLayout);
    // The long run flows its words and chips in pieces of a bounded number of tokens, and only
    // the pieces in view are made: the views made stay bounded.
    const auto runs = bubble.findChildren<MarkdownInlineRunView *>();
    // Without at least one run, the loop below would check nothing and pass.
    ASSERT_GE(runs.size(), 1);
    EXPECT_LE(runs.size(), 2);
    for (const MarkdownInlineRunView *run : runs)
        EXPECT_TRUE(run->flowsTokens());
    // The bound leaves room for two full pieces of tokens and 50 other widgets. It does not grow
    // with the text, so making views for all 3572 sentences would break it.
    EXPECT_LT(bubble.findChildren<QWidget *>().size(), 2 * MarkdownInlineRunView::maximumFlowTokens + 50);
    EXPECT_FALSE(bubble.findChildren<AssetChipView *>().isEmpty()) << "its paths are chips";
}

TEST(CopyMessageButtons, APressCopiesTheExactTextAndShowsCopiedFor1200msFromTheFirstPress)
{
    // Time moves only when the test advances this clock, so the 1200 ms limit can be checked to
    // the millisecond without waiting.
    testing::SteppedClock clock;
    // Mixes a carriage return, Markdown marks, a flag and HTML, so any trimming, rendering or
    // line-ending change on the way to the clipboard shows up in the comparison.
    const QString source = QStringLiteral("Line one\r\n**bold** `code` \U0001F1E9\U0001F1EA\n<b>raw</b>");
    int copies = 0;
    CopyMessageButton button([&] {
        ++copies;
        DesktopWorkspace::copyToClipboard(source);
    });
    const QImage idle = shownAndGrabbed(button, button.sizeHint().width());
    EXPECT_EQ(button.symbolName(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Copy message"));
    // The system green's ink (48, 209, 88) and its antialiased edges: green well above the rest.
    const auto isGreen = [&](QColor c) { return c.green() > 110 && c.green() > c.red() + 50 && c.green() > c.blue() + 40; };
    EXPECT_EQ(countPixels(idle, idle.rect(), isGreen), 0);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), source);
    EXPECT_TRUE(button.showCopiedMessageFeedback());
    EXPECT_EQ(button.symbolName(), QStringLiteral("checkmark"));
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Copied"));
    const QImage copied = button.grab().toImage();
    EXPECT_GT(countPixels(copied, copied.rect(), isGreen), 3);
    QColor inkiest(Qt::black); // the checkmark's full-strength ink is the platform's green
    for (int y = 0; y < copied.height(); ++y)
        for (int x = 0; x < copied.width(); ++x)
            if (const QColor c = copied.pixelColor(x, y); isGreen(c) && c.green() > inkiest.green())
                inkiest = c;
    EXPECT_LE(std::abs(inkiest.red() - 48) + std::abs(inkiest.green() - 209) + std::abs(inkiest.blue() - 88), 30)
        << qPrintable(inkiest.name());

    // The second press comes at 1000 ms and copies again but does not extend the feedback. At 1199
    // ms the button still shows "Copied" and at 1200 it is back to normal. Had the press restarted
    // the period, the feedback would last until 2200, the time reached by the last advance.
    clock.advance(std::chrono::milliseconds(1000));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(copies, 2);
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(button.showCopiedMessageFeedback());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(button.showCopiedMessageFeedback());
    EXPECT_EQ(button.tooltipText(), QStringLiteral("Copy message"));
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(button.showCopiedMessageFeedback());
}

TEST(CopyMessageButtons, ABusyButtonDestroyedBeforeItsResetLeavesNothingBehind)
{
    testing::SteppedClock clock;
    auto *button = new CopyMessageButton([] {});
    QPointer<CopyMessageButton> alive(button);
    QTest::mouseClick(button, Qt::LeftButton);
    delete button;
    // Moves past the 1200 ms at which the feedback ends, so a callback still tied to the deleted
    // button would run here.
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(clock.clock().pendingTimerCount(), 0u);
}

QStringList perfLines()
{
    // Log lines may still be queued, so they are written out before the file is read. Each kept
    // line is cut to start at its "[PERF]" mark, so callers can compare it without the prefix that
    // varies. A file that cannot be opened gives an empty list.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[PERF]")))
                lines.append(line.mid(line.indexOf(QStringLiteral("[PERF]"))));
    return lines;
}

TEST(ChatStreamAreaRenderCounters, ReportsAtMostOncePerSecondWithTheCountSinceTheLastReport)
{
    // The log is read back whole and the counter is static, so lines or counts left by earlier
    // tests would change the expected lists.
    quorvel::testing::clearApplicationLog();
    testing::SteppedClock clock;
    ChatStreamAreaRenderCounter::resetForTesting();

    ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation(); // the first after launch reports at once
    const double t = ChatStreamAreaRenderCounter::streamAreaBodyReportTime();
    EXPECT_NEAR(t, 725760000.0, 1e-6); // 2024-01-01T00:00:00Z in seconds since 2001
    // The two calls at 0.3 and 0.6 seconds fall within a second of the last report, so they are
    // only counted. The one at 1.2 seconds is past it, reports all three including itself, and
    // sets the count back to 0.
    clock.advance(std::chrono::milliseconds(300));
    ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation();
    clock.advance(std::chrono::milliseconds(300));
    ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation();
    EXPECT_EQ(ChatStreamAreaRenderCounter::streamAreaBodyEvaluationCount(), 2);
    clock.advance(std::chrono::milliseconds(600));
    ChatStreamAreaRenderCounter::countStreamAreaBodyEvaluation();
    EXPECT_EQ(ChatStreamAreaRenderCounter::streamAreaBodyEvaluationCount(), 0);

    // The first line shows that the last report time starts at zero, so its interval is the whole
    // time since 2001. The second is 0.3 + 0.3 + 0.6 = 1.2 seconds.
    EXPECT_EQ(perfLines(), (QStringList{QStringLiteral("[PERF] ChatStreamAreaView.body evaluated 1x in last 725760000.0s"),
                                        QStringLiteral("[PERF] ChatStreamAreaView.body evaluated 3x in last 1.2s")}));
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the raw file again, because the category in front of the mark is part of what
    // perfLines cuts off.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("[ChatContentView] [PERF]")));
}

} // namespace
} // namespace quorvel
