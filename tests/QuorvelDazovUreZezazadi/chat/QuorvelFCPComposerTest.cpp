/*
 * Drives the real composer widgets with key events and clicks, then checks the draft, the widgets
 * and the calls recorded by the broker. The fixture builds the composer area and the mention list
 * over one shared state inside a root widget and looks up the controls by object name. Edits reach
 * the draft and the button at once, while broker traffic and the list's visibility are checked
 * after drain(). Other tests cover pasting, the skills sheet and screenshots at several sizes.
 */
#include "ComposerTestSupport.h"

#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposer.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "shared/chat-widgets/input/MentionAutocompleteView.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/chat-widgets/skills/SkillsModalView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QShortcut>
#include <QVBoxLayout>

namespace quorvel::testing {
namespace {

// Delivers the event straight to the widget before returning, so the result can be checked on the
// next line. It passes by window focus and Qt's shortcut handling, which means a Return sent this
// way reaches the target but triggers no QShortcut.
void press(QWidget *target, int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

class ComposerViewTest : public ComposerTest {
protected:
    ComposerViewTest()
    {
        // The panel's base colour behind the composer, as the chat view paints it.
        root.setAutoFillBackground(true);
        QPalette palette = root.palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.075f, 0.078f, 0.088f));
        root.setPalette(palette);
        auto *column = new QVBoxLayout(&root);
        // The stretch takes the spare height, which keeps the composer at the bottom of the root.
        column->addStretch(1);
        area = makeComposerArea(*state, &root);
        column->addWidget(area);
        // The layer is not added to the column, so the layout neither places it nor reserves room
        // for it.
        layer = makeMentionAutocompleteLayer(*state, &root);
        root.resize(430, 400);
        root.show();
        drain();
        // findChild returns null when no child has that name and type, so these object names must
        // match the ones set by the composer.
        textView = area->findChild<MentionTextView *>(QStringLiteral("composerTextView"));
        actionButton = area->findChild<FCPStyledButton *>(QStringLiteral("composerActionButton"));
        contextButton = area->findChild<FCPStyledButton *>(QStringLiteral("finalCutContextButton"));
        placeholder = area->findChild<QLabel *>(QStringLiteral("composerPlaceholder"));
    }

    // Declared in the derived class, so it is destroyed with its child widgets before the base
    // fixture's state and model, which those widgets use. The pointers below do not own anything.
    QWidget root;
    QWidget *area = nullptr;
    QWidget *layer = nullptr;
    MentionTextView *textView = nullptr;
    FCPStyledButton *actionButton = nullptr;
    FCPStyledButton *contextButton = nullptr;
    QLabel *placeholder = nullptr;
};

TEST_F(ComposerViewTest, TypingAnAtSignOpensTheListAndReturnInsertsTheRow)
{
    ASSERT_TRUE(textView && layer);
    model->setAvailableMentionItems({item(QStringLiteral("brief.md")), item(QStringLiteral("beats.md"))});
    // The leading "l " puts the at sign in the middle of a draft, so the test also shows that the
    // text before it survives the insertion.
    for (const auto &[key, text] : {std::pair{Qt::Key_L, "l"}, {Qt::Key_Space, " "}, {Qt::Key_At, "@"}, {Qt::Key_B, "b"}})
        press(textView, key, QString::fromLatin1(text));
    EXPECT_EQ(model->draftText(), QStringLiteral("l @b"));
    ASSERT_TRUE(state->mentionTrigger());
    EXPECT_EQ(state->mentionTrigger()->query, QStringLiteral("b"));
    drain();
    // One read covers the whole trigger: typing "b" after the at sign narrows the query without
    // asking the broker again.
    EXPECT_EQ(broker->calls(QStringLiteral("readMentionInventory")).size(), 1);
    EXPECT_TRUE(layer->isVisible());
    auto *list = qobject_cast<MentionAutocompleteView *>(layer);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->rows().size(), 2);
    // brief.md was supplied first but is listed second, so rows must be addressed by their place
    // in the list and not in the supplied order.
    EXPECT_EQ(list->rows().at(1).displayName, QStringLiteral("brief.md"));

    press(textView, Qt::Key_Down);
    EXPECT_EQ(list->selectedIndex(), 1);
    // With the list open, Return accepts the selected row instead of sending. "@b" is replaced by
    // the row's token, which turns "l @b" into "l [docs/brief.md]", and the trigger and selection
    // are reset.
    press(textView, Qt::Key_Return, QStringLiteral("\r"));
    drain();
    EXPECT_EQ(model->draftText(), QStringLiteral("l [docs/brief.md]"));
    EXPECT_FALSE(state->mentionTrigger());
    EXPECT_FALSE(state->pendingMentionInsert());
    EXPECT_EQ(state->selectedMentionIndex(), 0);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_TRUE(broker->calls(QStringLiteral("submitPrompt")).isEmpty());
}

TEST_F(ComposerViewTest, TheActionButtonReturnAndTheShortcutShareOneSend)
{
    // Holding the reply keeps the request running, so the later attempts arrive while the first
    // send is still unanswered.
    broker->hold(QStringLiteral("submitPrompt"));
    EXPECT_FALSE(actionButton->isEnabled());
    const QList<QShortcut *> shortcuts = area->findChildren<QShortcut *>(QStringLiteral("composerSendShortcut"));
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_EQ(shortcuts.first()->key(), QKeySequence(Qt::ControlModifier | Qt::Key_Return));
    EXPECT_FALSE(shortcuts.first()->isEnabled());

    press(textView, Qt::Key_H, QStringLiteral("h"));
    press(textView, Qt::Key_I, QStringLiteral("i"));
    EXPECT_TRUE(actionButton->isEnabled());
    EXPECT_TRUE(shortcuts.first()->isEnabled());
    EXPECT_EQ(actionButton->accessibleName(), QStringLiteral("Send message"));
    actionButton->click();
    actionButton->click();
    press(textView, Qt::Key_Return, QStringLiteral("\r"));
    // Emitting the signal runs the connected code even if the shortcut is disabled, so the send
    // path itself has to refuse a repeat. Two clicks, Return and the shortcut must add up to one
    // submitPrompt.
    emit shortcuts.first()->activated();
    drain();
    ASSERT_EQ(broker->calls(QStringLiteral("submitPrompt")).size(), 1);
    EXPECT_EQ(std::get<FCPIntent::SubmitPrompt>(broker->calls(QStringLiteral("submitPrompt")).first().envelope.intent.value)
                  .value.prompt,
              QStringLiteral("hi"));
    EXPECT_TRUE(textView->text().isEmpty());
    EXPECT_EQ(actionButton->accessibleName(), QStringLiteral("Stop current request"));
}

TEST_F(ComposerViewTest, PlaceholderContextButtonAndPastedText)
{
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text(), QStringLiteral("Ask Quorvel to inspect this Library"));
    // The widgets follow the session state at once; no drain() stands between the change and the
    // checks.
    model->workflowAuth().setState(Auth::State::checking());
    EXPECT_EQ(placeholder->text(), QStringLiteral("Sign in to continue"));
    EXPECT_FALSE(contextButton->isEnabled());
    EXPECT_FALSE(textView->isEditable());
    model->workflowAuth().setState(Auth::State::authenticated(QString()));
    EXPECT_TRUE(contextButton->isEnabled());

    // On an empty draft the button inserts a bare "@" without a leading space, and any text hides
    // the placeholder.
    contextButton->click();
    EXPECT_EQ(model->draftText(), QStringLiteral("@"));
    EXPECT_FALSE(placeholder->isVisible());
    drain();
    ASSERT_TRUE(state->mentionTrigger()); // the at sign opens the list
    EXPECT_EQ(state->mentionTrigger()->query, QString());

    // Clears the at sign left by the button, since the comparison after the paste expects the
    // pasted text alone.
    model->setDraftText(QString());
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<h1 style='color:red'>Title</h1><img src='evil.png'>"));
    mime->setText(QStringLiteral("Title"));
    // The clipboard takes ownership of the mime data, so it must not be deleted here. It offers
    // both HTML and plain text, and only the plain "Title" may reach the draft and the document.
    QGuiApplication::clipboard()->setMimeData(mime);
    textView->paste();
    EXPECT_EQ(model->draftText(), QStringLiteral("Title"));
    EXPECT_FALSE(textView->document()->toHtml().contains(QLatin1String("evil.png")));
}

TEST_F(ComposerViewTest, ScreenshotsAtThreeWidths)
{
    model->setDraftText(QStringLiteral("/clip find the best 30s of [docs/brief.md] at [playhead: 00:00:12:04]"));
    for (const int width : {300, 430, 640}) {
        root.resize(width, 160);
        drain();
        EXPECT_TRUE(saveChatGrab(&root, QStringLiteral("composer-%1").arg(width)));
    }
    model->setDraftText(QString());
    // From here a turn is running, so the at sign typed below is a real draft and gives the queue
    // button. Clearing it brings back stop.
    model->applyChat(chatSection(true));
    model->setAvailableMentionItems({item(QStringLiteral("brief.md")), item(QStringLiteral("beats.md"), false)});
    root.resize(430, 360);
    press(textView, Qt::Key_At, QStringLiteral("@"));
    drain();
    drain();
    EXPECT_TRUE(saveChatGrab(&root, QStringLiteral("composer-running-mention-list")));
    EXPECT_EQ(actionButton->accessibleName(), QStringLiteral("Queue message"));
    model->setDraftText(QString());
    drain();
    EXPECT_TRUE(saveChatGrab(&root, QStringLiteral("composer-running-placeholder")));
    EXPECT_EQ(actionButton->accessibleName(), QStringLiteral("Stop current request"));
}

TEST_F(ComposerViewTest, TheSkillsSheetInsertsOnlyWhileTheComposerIsEditable)
{
    state->setIsSkillsModalPresented(true);
    // The sheet is held by the test and freed at its end, before the fixture's state goes away.
    std::unique_ptr<QWidget> sheet(makeSkillsSheet(*state));
    auto *modal = qobject_cast<SkillsModalView *>(sheet.get());
    ASSERT_TRUE(modal);
    ASSERT_FALSE(modal->rows().isEmpty());
    SkillRowView *row = modal->rows().first();
    ASSERT_TRUE(row->insertButton());
    row->insertButton()->click();
    // The command gets a trailing space, and inserting also closes the sheet and hands the focus
    // back to the composer.
    EXPECT_EQ(model->draftText(), row->command().command + QLatin1Char(' '));
    EXPECT_FALSE(state->isSkillsModalPresented());
    EXPECT_TRUE(state->isComposerFocused());

    // Cancelling makes the composer read-only. The sheet is built anew after the change, and its
    // rows must then have no insert button at all.
    model->setIsCancelling(true);
    std::unique_ptr<QWidget> readOnly(makeSkillsSheet(*state));
    for (SkillRowView *each : qobject_cast<SkillsModalView *>(readOnly.get())->rows())
        EXPECT_FALSE(each->insertButton());
}

} // namespace
} // namespace quorvel::testing
