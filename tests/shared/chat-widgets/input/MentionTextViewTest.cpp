#include "shared/chat-widgets/input/MentionTextView.h"
#include "platform/foundation/LogSink.h"
#include "tests/testkit/TypedKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QClipboard>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

void drain()
{
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

void press(QWidget *target, int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

void type(QWidget *target, const QString &text)
{
    for (const QChar c : text)
        press(target, c == QLatin1Char('@') ? Qt::Key_At : c == QLatin1Char('/') ? Qt::Key_Slash : Qt::Key_A, QString(c));
}

class MentionTextViewTest : public ::testing::Test {
protected:
    MentionTextViewTest()
    {
        view.resize(300, 82);
        view.show();
        QObject::connect(&view, &MentionTextView::mentionTriggerChanged,
                         [this](const std::optional<MentionTriggerState> &t) { triggers.append(t); });
        QObject::connect(&view, &MentionTextView::textEdited, [this](const QString &t) { edits.append(t); });
    }

    MentionTextView view{MentionTextViewOptions{MentionTokenFlavor::finalCutPanel,
                                                [](const QString &text) {
                                                    return text.startsWith(QLatin1String("/clip")) ? 5 : 0;
                                                }}};
    QList<std::optional<MentionTriggerState>> triggers;
    QStringList edits;
};

TEST_F(MentionTextViewTest, TypingAnAtSignOpensAMentionThatKeepsItsIdUntilASpace)
{
    type(&view, QStringLiteral("hello @do"));
    EXPECT_EQ(edits.last(), QStringLiteral("hello @do"));
    ASSERT_TRUE(view.mentionTrigger());
    EXPECT_EQ(view.mentionTrigger()->kind, MentionTriggerKind::mention);
    EXPECT_EQ(view.mentionTrigger()->query, QStringLiteral("do"));
    EXPECT_EQ(view.mentionTrigger()->range, (MentionTextRange{6, 3}));
    EXPECT_GT(view.mentionTrigger()->cursorPosition.y(), 0);
    const QUuid id = view.mentionTrigger()->id;
    type(&view, QStringLiteral("c"));
    ASSERT_TRUE(view.mentionTrigger());
    EXPECT_EQ(view.mentionTrigger()->id, id);
    press(&view, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(view.mentionTrigger());
    EXPECT_FALSE(triggers.last());
}

TEST_F(MentionTextViewTest, ALeadingSlashOpensACommand)
{
    type(&view, QStringLiteral("/fi"));
    ASSERT_TRUE(view.mentionTrigger());
    EXPECT_EQ(view.mentionTrigger()->kind, MentionTriggerKind::slashCommand);
    EXPECT_EQ(view.mentionTrigger()->query, QStringLiteral("fi"));
    EXPECT_EQ(view.mentionTrigger()->range, (MentionTextRange{0, 3}));
}

TEST_F(MentionTextViewTest, APendingInsertReplacesTheTriggerOnTheNextTurn)
{
    QList<QUuid> inserted;
    int pendingChanges = 0;
    QObject::connect(&view, &MentionTextView::mentionInserted, [&](const QUuid &id) { inserted.append(id); });
    QObject::connect(&view, &MentionTextView::pendingMentionChanged, [&] { ++pendingChanges; });
    type(&view, QStringLiteral("hello @do"));
    const PendingMentionInsert pending{QUuid::createUuid(), QStringLiteral("[docs/brief.md]")};
    view.setPendingMention(pending);
    view.setPendingMention(pending); // a repeated update queues it once
    EXPECT_EQ(view.text(), QStringLiteral("hello @do"));
    drain();
    EXPECT_EQ(view.text(), QStringLiteral("hello [docs/brief.md]"));
    EXPECT_EQ(edits.last(), view.text());
    EXPECT_EQ(view.textCursor().position(), view.text().size());
    EXPECT_FALSE(view.mentionTrigger());
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first(), pending.id);
    EXPECT_FALSE(view.pendingMention());
    EXPECT_EQ(pendingChanges, 1);

    // The inserted token goes as one unit.
    press(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.text(), QStringLiteral("hello "));
}

TEST_F(MentionTextViewTest, APendingInsertWithoutATriggerOrRoomIsDropped)
{
    view.setText(QStringLiteral("plain"));
    drain();
    view.setPendingMention(PendingMentionInsert{QUuid::createUuid(), QStringLiteral("[track:A]")});
    drain();
    EXPECT_EQ(view.text(), QStringLiteral("plain"));
    EXPECT_FALSE(view.pendingMention());

    // A trigger the host restored whose range no longer fits the text.
    view.setMentionTrigger(MentionTriggerState{QUuid::createUuid(), MentionTriggerKind::mention, "x", {}, {3, 9}});
    view.setPendingMention(PendingMentionInsert{QUuid::createUuid(), QStringLiteral("[track:A]")});
    drain();
    EXPECT_EQ(view.text(), QStringLiteral("plain"));
    EXPECT_FALSE(view.pendingMention());
}

TEST_F(MentionTextViewTest, KeysWhileATriggerIsOpenGoToTheHost)
{
    QList<MentionNavigationAction> navigation;
    int completions = 0;
    int submits = 0;
    QObject::connect(&view, &MentionTextView::navigateSelection,
                     [&](MentionNavigationAction action) { navigation.append(action); });
    QObject::connect(&view, &MentionTextView::tabCompleteSingleMatch, [&] { ++completions; });
    QObject::connect(&view, &MentionTextView::submitRequested, [&] { ++submits; });
    bool canComplete = false;
    view.setCanTabCompleteSingleMatch([&canComplete] { return canComplete; });
    view.setSubmitEnabled(true);
    type(&view, QStringLiteral("@a"));
    press(&view, Qt::Key_Down);
    press(&view, Qt::Key_Return, QStringLiteral("\r"));
    press(&view, Qt::Key_Tab, QStringLiteral("\t"));
    press(&view, Qt::Key_Backtab, {}, Qt::ShiftModifier); // Shift+Tab stays in the box too
    canComplete = true;
    press(&view, Qt::Key_Tab, QStringLiteral("\t"));
    press(&view, Qt::Key_Backtab, {}, Qt::ShiftModifier);
    press(&view, Qt::Key_Escape);
    EXPECT_EQ(view.text(), QStringLiteral("@a")); // no new line, no tab
    ASSERT_EQ(navigation.size(), 3);
    EXPECT_EQ(navigation, (QList<MentionNavigationAction>{MentionNavigationAction::moveDown,
                                                          MentionNavigationAction::select,
                                                          MentionNavigationAction::cancel}));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(submits, 0);

    press(&view, Qt::Key_Return, QStringLiteral("\r"), Qt::ShiftModifier);
    EXPECT_EQ(view.text(), QStringLiteral("@a\n"));
    press(&view, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(submits, 1);
    view.setSubmitEnabled(false);
    press(&view, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(view.text(), QStringLiteral("@a\n\n"));
}

// A no-break space and a line separator reach the host as they were typed; Shift-Return is a
// line feed.
TEST_F(MentionTextViewTest, TypedCharactersReachTheHostAsTyped)
{
    const QString typed = QStringLiteral("10\u00a0km\u2028@a\u00a0");
    testing::typeCharacters(&view, typed);
    EXPECT_EQ(edits.last(), typed);
    EXPECT_EQ(view.text(), typed);
    EXPECT_FALSE(view.mentionTrigger()) << "a no-break space ends a mention as a space does";
    testing::pressShiftReturn(&view);
    EXPECT_EQ(edits.last(), typed + QLatin1Char('\n'));
    view.setText(QString());
    view.setText(typed);
    EXPECT_EQ(view.text(), typed) << "the host's text is kept as it is";
}

TEST_F(MentionTextViewTest, RichTextPasteArrivesAsPlainText)
{
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b style='color:red;font-size:40px'>Bold</b> <img src='x.png'> text"));
    mime->setText(QStringLiteral("Bold text"));
    QGuiApplication::clipboard()->setMimeData(mime);
    view.paste();
    EXPECT_EQ(view.text(), QStringLiteral("Bold text"));
    EXPECT_EQ(edits.last(), QStringLiteral("Bold text"));
    const QTextBlock block = view.document()->firstBlock();
    for (const QTextLayout::FormatRange &range : block.textFormats()) {
        EXPECT_NE(range.format.fontWeight(), QFont::Bold);
        EXPECT_NE(range.format.foreground().color(), QColor(Qt::red));
        EXPECT_FALSE(range.format.isImageFormat());
    }
    auto *imageOnly = new QMimeData;
    imageOnly->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(imageOnly);
    view.paste();
    EXPECT_EQ(view.text(), QStringLiteral("Bold text"));
}

// The box writes in the 15-pixel system font, and its leading command keeps the size of the
// font its host gives it.
TEST_F(MentionTextViewTest, TheLeadingCommandIsDrawnAtTheBoxsFontSize)
{
    EXPECT_EQ(view.font().pixelSize(), 15);
    const auto commandFont = [this] {
        for (const QTextLayout::FormatRange &range : view.document()->firstBlock().layout()->formats()) {
            if (range.start == 0 && range.length == 5)
                return range.format.font();
        }
        return QFont();
    };
    view.setText(QStringLiteral("/clip the intro"));
    drain();
    EXPECT_EQ(commandFont().pixelSize(), 15);
    EXPECT_EQ(commandFont().weight(), QFont::DemiBold);
    QFont smaller = view.font();
    smaller.setPixelSize(12);
    view.setFont(smaller);
    drain();
    EXPECT_EQ(commandFont().pixelSize(), 12);
    EXPECT_EQ(commandFont().weight(), QFont::DemiBold);
}

// "start+length" of each coloured run, in positions of the whole text.
QStringList colouredRuns(const MentionTextView &view)
{
    QStringList runs;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.hasProperty(QTextFormat::BackgroundBrush))
                runs.append(QStringLiteral("%1+%2").arg(block.position() + range.start).arg(range.length));
    return runs;
}

// Tokens are found in the whole text; a user's edit restyles it only up to 2048 units, and past
// that the styling moves with its characters until the host's text or a token change restyles it.
TEST_F(MentionTextViewTest, TokensAreStyledInTheWholeTextAndLongTextsKeepTheirStylingWhileTyped)
{
    const QString longText(3000, QLatin1Char('a'));
    struct Case {
        const char *name;
        QString hostText;
        bool typeAtStart;
        QString typed;
        QStringList runsAfterTyping;
    };
    const QList<Case> cases{
        {"a token over a line break, both lines", "go [assets/a\nb.png] x", false, {}, {"3+9", "13+6"}},
        {"a short text styles what is typed", "x", false, " [assets/b.png]", {"2+14"}},
        {"a long text leaves a typed token plain", longText, false, " [assets/b.png]", {}},
        {"a long text's styling moves with its characters", "[assets/a.png] " + longText, true, "zz", {"2+14"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.setText(c.hostText);
        drain();
        QTextCursor caret(view.document());
        caret.movePosition(c.typeAtStart ? QTextCursor::Start : QTextCursor::End);
        view.setTextCursor(caret);
        type(&view, c.typed);
        drain();
        EXPECT_EQ(colouredRuns(view), c.runsAfterTyping);
    }
    // The host's text styles it all again.
    view.setText(longText + QStringLiteral(" [assets/b.png]!"));
    drain();
    EXPECT_EQ(colouredRuns(view), QStringList{QStringLiteral("3001+14")});
}

TEST_F(MentionTextViewTest, AReadOnlyBoxTakesNoTyping)
{
    view.setEditable(false);
    type(&view, QStringLiteral("abc"));
    EXPECT_TRUE(view.text().isEmpty());
    EXPECT_EQ(view.textInteractionFlags(), Qt::NoTextInteraction);
}

TEST_F(MentionTextViewTest, HostTextReplacesAndReopensTheTriggerNextTurn)
{
    view.setText(QStringLiteral("look at @"));
    EXPECT_TRUE(edits.isEmpty()); // the host's own text is not echoed back
    EXPECT_FALSE(view.mentionTrigger());
    drain();
    ASSERT_TRUE(view.mentionTrigger());
    EXPECT_EQ(view.mentionTrigger()->range, (MentionTextRange{8, 1}));
}

// A shown, active window with the box and another text field to move the focus to.
class MentionTextViewFocusTest : public ::testing::Test {
protected:
    MentionTextViewFocusTest()
    {
        view->setGeometry(0, 0, 200, 80);
        other->setGeometry(0, 100, 200, 80);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }

    QWidget window;
    MentionTextView *view = new MentionTextView(MentionTextViewOptions{}, &window);
    QTextEdit *other = new QTextEdit(&window);
};

// The host's focus flag and the window's focus, in both directions.
TEST_F(MentionTextViewFocusTest, TheFocusFlagFollowsTheWindowOneTurnLater)
{
    other->setFocus();
    drain();
    ASSERT_FALSE(view->isFocusedFlag());
    QList<bool> reported;
    QObject::connect(view, &MentionTextView::focusedChanged, [&](bool focused) { reported.append(focused); });

    view->setFocusedFlag(true); // the host gives focus
    EXPECT_FALSE(view->hasFocus());
    drain();
    EXPECT_TRUE(view->hasFocus());
    EXPECT_TRUE(reported.isEmpty()); // the host already knows

    other->setFocus(); // a click elsewhere: the loss is confirmed a turn later
    EXPECT_TRUE(view->isFocusedFlag());
    drain();
    EXPECT_FALSE(view->isFocusedFlag());
    EXPECT_EQ(reported, QList<bool>{false});

    view->setFocus(); // taking focus reports it at once
    EXPECT_EQ(reported, (QList<bool>{false, true}));

    view->setFocusedFlag(false); // the host takes it away
    drain();
    EXPECT_FALSE(view->hasFocus());

    view->setEditable(false); // a read-only box is not given focus
    view->setFocusedFlag(true);
    drain();
    EXPECT_FALSE(view->hasFocus());
}

// The box stays its window's focused field while another window is in front (a dialog, another
// application): the host's flag keeps true, and the box has the focus again when its window does.
TEST_F(MentionTextViewFocusTest, AnotherWindowInFrontLeavesTheFlagAlone)
{
    view->setFocus();
    drain();
    ASSERT_TRUE(view->isFocusedFlag());
    QList<bool> reported;
    QObject::connect(view, &MentionTextView::focusedChanged, [&](bool focused) { reported.append(focused); });
    QWidget front;
    front.setGeometry(300, 0, 100, 100);
    front.show();
    QApplication::setActiveWindow(&front);
    drain();
    ASSERT_EQ(QApplication::activeWindow(), &front);
    EXPECT_TRUE(view->isFocusedFlag());
    EXPECT_TRUE(reported.isEmpty());

    QApplication::setActiveWindow(&window);
    drain();
    EXPECT_TRUE(view->hasFocus());
    EXPECT_TRUE(view->isFocusedFlag());
    EXPECT_TRUE(reported.isEmpty());
}

// A focus loss in the middle of a click or drag inside the box is held back, and the box takes
// focus back when the button comes up, so the host never sees it.
TEST_F(MentionTextViewFocusTest, ALossDuringASelectionGestureNeverReachesTheHost)
{
    view->setFocus();
    drain();
    ASSERT_TRUE(view->isFocusedFlag());
    QList<bool> reported;
    QObject::connect(view, &MentionTextView::focusedChanged, [&](bool focused) { reported.append(focused); });

    const QPointF inside(10, 10);
    QMouseEvent down(QEvent::MouseButtonPress, inside, view->viewport()->mapToGlobal(inside), Qt::LeftButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &down); // pointer events reach the box through its viewport
    other->setFocus(); // the box resigns while the button is down
    drain();
    EXPECT_TRUE(view->isFocusedFlag());
    QMouseEvent up(QEvent::MouseButtonRelease, inside, view->viewport()->mapToGlobal(inside), Qt::LeftButton,
                   Qt::NoButton, {});
    QApplication::sendEvent(view->viewport(), &up);
    drain();
    EXPECT_TRUE(view->hasFocus());
    EXPECT_TRUE(view->isFocusedFlag());
    EXPECT_TRUE(reported.isEmpty());
}

// A box that was never shown has no caret on screen to anchor the popup at: an "@" closes its
// trigger and says so in the log, and a leading "/" gives way to the "@" search.
TEST(MentionTextViewWithoutWindow, ATriggerWithNoAnchorClosesAndIsLogged)
{
    QStringList lines;
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        if (category == QStringLiteral("MentionTextView"))
            lines.append(message);
    });
    const QString unanchored = QStringLiteral("[MentionTextView] Unable to compute cursor position for mention popup.");
    const struct {
        const char *name;
        QString typed;
        bool logged;
    } cases[] = {
        {"a mention", QStringLiteral("hello @do"), true},
        {"a command alone", QStringLiteral("/cl"), false},
        {"a command that is also a mention", QStringLiteral("/@do"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        MentionTextView view{MentionTextViewOptions{MentionTokenFlavor::finalCutPanel, [](const QString &) { return 0; }}};
        QList<std::optional<MentionTriggerState>> triggers;
        QObject::connect(&view, &MentionTextView::mentionTriggerChanged,
                         [&](const std::optional<MentionTriggerState> &t) { triggers.append(t); });
        type(&view, c.typed);
        drain();
        EXPECT_FALSE(view.mentionTrigger());
        for (const auto &t : triggers)
            EXPECT_FALSE(t) << "no trigger opens";
        EXPECT_EQ(lines.contains(unanchored), c.logged);
    }
    LogSink::install({});
}

} // namespace
} // namespace quorvel
