/*
 * Types into a composer and checks what a mention controller makes of it: the rows it offers, the
 * item it holds for insertion and the list widget that shows them. The fixture puts one file item
 * in the store, then builds the controller and the composer, joined by the callbacks the
 * controller fills in. Keystrokes therefore reach the controller through the composer, while some
 * steps call navigate or dismiss on it directly. Rows and visibility may settle only after further
 * events, so the tests poll for them before reading.
 */
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatMentionController.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/workspace/SlashCommandRegistry.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// Each call makes a fresh id, so items with equal names still differ and a test can tell the
// leading item by id alone. The path is only text, such as "docs/notes.md"; no file is written
// here.
MentionItem fileItem(const QString &name)
{
    MentionItem item;
    item.id = QUuid::createUuid();
    item.type.value = MentionItemType::WorkspaceTextFile{{QStringLiteral("docs/") + name}};
    item.displayName = name;
    return item;
}

// The mention list on a plain screen with one composer over a real chat store; the user types
// the trigger into the composer.
class ChatMentionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = storeOverProject(host, scratch.path());
        store->composerState().update(ChatComposerState::Values{}, {fileItem(QStringLiteral("notes.md"))});

        ChatMentionController::Options options;
        // These lambdas read the members when called, not now: composer is still null here and is
        // set further down.
        options.activeComposer = [this] { return composer; };
        options.composers = [this] { return QList<ChatComposerInput *>{composer}; };
        options.leadingItems = [this] { return QList<MentionItem>{leading}; };
        // The leading item resolves to a text of the moment, or to nothing while it is "off".
        options.resolveForInsertion = [this](const MentionItem &item) -> std::optional<MentionItem> {
            if (item.id != leading.id)
                return item;
            if (leadingOff)
                return std::nullopt;
            // The copy keeps the id and name, and leading itself stays unchanged for the next
            // pick.
            MentionItem resolved = item;
            resolved.mentionSyntaxOverride = QStringLiteral("[now]");
            return resolved;
        };
        mentions = std::make_unique<ChatMentionController>(*store, screen, std::move(options));
        ChatComposerInput::Callbacks callbacks;
        // The callbacks must be filled before the composer is built, because they are moved into
        // its constructor.
        mentions->addComposerCallbacks(callbacks);
        composer = new ChatComposerInput(*store, nullptr, ComposerVariant::fullPage, std::move(callbacks), &screen);
        mentions->follow(composer);
        screen.resize(480, 320);
        composer->setGeometry(0, 160, 480, 160);
        screen.show();
        QCoreApplication::processEvents();
    }

    // Successive calls continue the same text: "@notes" and then "zzz" leave the query "noteszzz".
    void type(const QString &text)
    {
        composer->textView()->setFocus();
        QTest::keyClicks(composer->textView(), text);
        QCoreApplication::processEvents();
    }

    ScratchDir scratch;
    FakeChatProjectHost host;
    std::unique_ptr<ChatStore> store;
    // Declared after the store and before the controller, so at teardown the controller goes
    // first, then the screen with its child composer, and the store last.
    QWidget screen;
    MentionItem leading = fileItem(QStringLiteral("selection"));
    bool leadingOff = false;
    std::unique_ptr<ChatMentionController> mentions;
    ChatComposerInput *composer = nullptr;
};

TEST_F(ChatMentionControllerTest, AtListsTheLeadingItemsFirstAndAPickInsertsWhatTheyResolveTo)
{
    type(QStringLiteral("@"));
    // Two rows: the leading item and the store's notes.md.
    ASSERT_TRUE(processEventsUntil([&] { return mentions->filteredItems().size() == 2; }));
    ASSERT_TRUE(mentions->trigger());
    EXPECT_EQ(mentions->filteredItems()[0].id, leading.id);
    EXPECT_EQ(mentions->filteredItems()[1].displayName, QStringLiteral("notes.md"));
    // The list lies on the editor's fixed dark ground, sRGB (0.10, 0.11, 0.13): read beside the
    // second, unhighlighted row's text.
    auto *list = screen.findChild<MentionAutocompleteLayer *>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(processEventsUntil([&] { return list->presence() >= 1; }));
    // The expected bytes are the fractions times 255, rounded: 25.5 to 26, 28.05 to 28, 33.15 to
    // 33.
    EXPECT_EQ(list->grab().toImage().pixelColor(list->width() - 14, 60), QColor(26, 28, 33));

    // A pick the screen resolves to nothing inserts nothing; one that resolves inserts the result.
    leadingOff = true;
    mentions->navigate(MentionNavigationAction::select);
    EXPECT_FALSE(mentions->pendingInsert());
    leadingOff = false;
    // The refused pick left the trigger open with the same row highlighted, so selecting again
    // needs no retyping.
    mentions->navigate(MentionNavigationAction::select);
    ASSERT_TRUE(mentions->pendingInsert());
    EXPECT_EQ(mentions->pendingInsert()->mentionSyntaxOverride, QStringLiteral("[now]"));

    // The highlight stops at the last row; cancel closes the trigger in the composer too.
    mentions->navigate(MentionNavigationAction::moveDown);
    // With two rows the first step reaches index 1, and this one has nowhere further to go.
    mentions->navigate(MentionNavigationAction::moveDown);
    EXPECT_EQ(mentions->clampedSelectedIndex(), 1);
    mentions->navigate(MentionNavigationAction::cancel);
    EXPECT_FALSE(mentions->trigger());
    // Cancel also drops the insert left pending by the pick above.
    EXPECT_FALSE(mentions->pendingInsert());
    EXPECT_FALSE(composer->mentionTrigger());
    EXPECT_TRUE(mentions->filteredItems().isEmpty());
}

// While the trigger is open the list stays, saying so when nothing matches the query, and goes
// only when the trigger closes.
TEST_F(ChatMentionControllerTest, AnOpenTriggerMatchingNothingShowsTheEmptyList)
{
    auto *list = screen.findChild<MentionAutocompleteLayer *>();
    ASSERT_TRUE(list);
    type(QStringLiteral("@notes"));
    // "notes" matches notes.md but not the leading item "selection", hence one row.
    ASSERT_TRUE(processEventsUntil([&] { return list->rows().size() == 1 && list->presence() >= 1; }));
    type(QStringLiteral("zzz"));
    ASSERT_TRUE(processEventsUntil([&] { return mentions->filteredItems().isEmpty(); }));
    ASSERT_TRUE(mentions->trigger());
    EXPECT_EQ(mentions->trigger()->query, QStringLiteral("noteszzz"));
    ASSERT_TRUE(processEventsUntil([&] { return list->rows().isEmpty(); }));
    EXPECT_TRUE(list->isVisible()) << "the empty list, not none";
    EXPECT_EQ(list->restingHeight(), 144);
    EXPECT_EQ(list->width(), 320);
    EXPECT_EQ(list->presence(), 1) << "it stays in";

    // Escape goes to the text view, so this closes the trigger by way of the composer rather than
    // through navigate.
    QTest::keyClick(composer->textView(), Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !mentions->trigger(); }));
    EXPECT_TRUE(processEventsUntil([&] { return list->isHidden(); }));
}

TEST_F(ChatMentionControllerTest, SlashListsOnlyTheCommandsAndOneMatchCompletes)
{
    type(QStringLiteral("/"));
    ASSERT_TRUE(processEventsUntil([&] { return !mentions->filteredItems().isEmpty(); }));
    const QList<MentionItem> commands = mentions->filteredItems();
    // The registry may hold more commands than the list shows, so the expected count is capped at
    // the limit.
    EXPECT_EQ(commands.size(), std::min<qsizetype>(SlashCommandRegistry::mentionItems().size(), ChatMentionController::listLimit));
    for (const MentionItem &item : commands)
        EXPECT_NE(item.id, leading.id);
    mentions->dismiss();

    // The space sets the @ apart from the slash typed before it.
    type(QStringLiteral(" @note"));
    ASSERT_TRUE(processEventsUntil([&] { return mentions->filteredItems().size() == 1; }));
    ASSERT_TRUE(mentions->singleCompletionItem());
    EXPECT_EQ(mentions->singleCompletionItem()->displayName, QStringLiteral("notes.md"));
}

} // namespace
} // namespace quorvel::testing
