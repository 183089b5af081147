/*
 * Checks the rules that turn a snapshot of the composer's state into what the user sees: the
 * action button's face, whether the text can be edited, the placeholder, and the texts that the
 * mention and skill commands insert. Tests start from ready(), a state in which sending is
 * possible, and change a few fields per case, so a failure points at the field that was changed.
 * The functions take their inputs as plain values and need no widgets. The playhead entry for the
 * mention list is checked for a stable id as well.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposerRules.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Opens every gate that the tests later close one at a time. Flags not set here, such as isSending
// and isCancelling, keep their defaults, and the cases rely on those meaning idle.
FCPComposerInputs ready(QString draft = QStringLiteral("cut the intro"))
{
    FCPComposerInputs in;
    in.hasHydratedFirstView = true;
    in.isSignedIn = true;
    in.signInAdmitsEditing = true;
    in.isLibraryWorkspaceReady = true;
    in.draftText = std::move(draft);
    return in;
}

TEST(ComposerRulesTest, ActionButtonByState)
{
    using Kind = FCPComposerActionKind;
    struct Case {
        const char *name;
        FCPComposerInputs inputs;
        Kind kind;
        const char *icon;
        const char *tooltip;
        bool enabled;
        bool gray;
    };
    // The draft is what separates stop from queue while a turn runs, so each caller has to pass
    // it; the two flags cover a waiting message and a cancel in progress.
    auto sending = [](QString draft, bool queued = false, bool cancelling = false) {
        FCPComposerInputs in = ready(std::move(draft));
        in.isSending = true;
        in.hasQueuedMessage = queued;
        in.isCancelling = cancelling;
        return in;
    };
    auto settling = [](FCPComposerInputs in) {
        in.isWorkspaceSettling = true;
        return in;
    };
    // Being signed in and admitting edits are set separately, because a signed-out session may
    // still allow sending. The button follows the second value.
    auto signIn = [](FCPComposerInputs in, bool admits) {
        in.isSignedIn = false;
        in.signInAdmitsEditing = admits;
        return in;
    };
    // While idle the kind is send, and a blank draft, settling or a refusing session merely
    // disables it. While sending, a blank draft gives stop and a real one gives queue, or
    // replaceQueued if a message already waits. Settling blocks send but not queue, whereas
    // cancelling blocks both stop and queue. Whitespace such as " \n " counts as blank.
    const Case cases[] = {
        {"idle with a draft", ready(), Kind::send, "arrow.up", "Send message", true, false},
        {"idle with a blank draft", ready(" \n "), Kind::send, "arrow.up", "Send message", false, false},
        {"idle while settling", settling(ready()), Kind::send, "arrow.up", "Send message", false, false},
        {"signed out but missing session admits", signIn(ready(), true), Kind::send, "arrow.up", "Send message", true,
         false},
        {"checking session refuses", signIn(ready(), false), Kind::send, "arrow.up", "Send message", false, false},
        {"running with a blank draft", sending(" "), Kind::stop, "stop.fill", "Stop current request", true, false},
        {"running while cancelling", sending("", false, true), Kind::stop, "stop.fill", "Stop current request", false,
         false},
        {"running with a draft", sending("more"), Kind::queue, "paperplane.fill", "Queue message", true, true},
        {"running with a draft and a queued one", sending("more", true), Kind::replaceQueued, "paperplane.fill",
         "Replace queued message", true, true},
        {"queueing while settling stays possible", settling(sending("more")), Kind::queue, "paperplane.fill",
         "Queue message", true, true},
        {"queueing while cancelling is refused", sending("more", false, true), Kind::queue, "paperplane.fill",
         "Queue message", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPComposerActionFace face = composerActionFace(c.inputs);
        EXPECT_EQ(face.kind, c.kind);
        EXPECT_EQ(face.iconName, QString::fromLatin1(c.icon));
        EXPECT_EQ(face.tooltip, QString::fromLatin1(c.tooltip));
        EXPECT_EQ(face.isEnabled, c.enabled);
        EXPECT_EQ(face.isGrayFill, c.gray);
    }
}

TEST(ComposerRulesTest, EditabilityFollowsEveryGate)
{
    struct Case {
        const char *name;
        std::function<void(FCPComposerInputs &)> change;
        bool editable;
    };
    // Each change closes one gate of a fresh ready() state, so one closed gate is enough to lock
    // the text. Sending is not a gate: the user can write the next message while a turn runs.
    const Case cases[] = {
        {"ready", [](FCPComposerInputs &) {}, true},
        {"not hydrated", [](FCPComposerInputs &in) { in.hasHydratedFirstView = false; }, false},
        {"sign-in state refuses", [](FCPComposerInputs &in) { in.signInAdmitsEditing = false; }, false},
        {"no library", [](FCPComposerInputs &in) { in.isLibraryWorkspaceReady = false; }, false},
        {"settling", [](FCPComposerInputs &in) { in.isWorkspaceSettling = true; }, false},
        {"cancelling", [](FCPComposerInputs &in) { in.isCancelling = true; }, false},
        {"sending stays editable", [](FCPComposerInputs &in) { in.isSending = true; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FCPComposerInputs in = ready();
        c.change(in);
        EXPECT_EQ(isComposerEditable(in), c.editable);
    }
}

TEST(ComposerRulesTest, PlaceholderFirstMatchWins)
{
    struct Case {
        const char *name;
        std::function<void(FCPComposerInputs &)> change;
        QString placeholder;
    };
    // The first three cases meet two conditions at once to prove the order. Signed out with no
    // library asks for sign-in, no library while settling asks for a library, and settling with a
    // project target shows the status text.
    const Case cases[] = {
        {"signed out", [](FCPComposerInputs &in) { in.isSignedIn = false; in.isLibraryWorkspaceReady = false; },
         "Sign in to continue"},
        {"no library", [](FCPComposerInputs &in) { in.isLibraryWorkspaceReady = false; in.isWorkspaceSettling = true; },
         "Open a Final Cut Library, Event, or Project"},
        {"settling", [](FCPComposerInputs &in) { in.isWorkspaceSettling = true; in.targetIsReadyProject = true; },
         "Indexing media"},
        {"project target", [](FCPComposerInputs &in) { in.targetIsReadyProject = true; },
         "Ask Quorvel to edit this project"},
        {"library target", [](FCPComposerInputs &) {}, "Ask Quorvel to inspect this Library"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FCPComposerInputs in = ready();
        // Set for every case, so the two target cases also prove that the status text is ignored
        // unless the workspace is settling.
        in.workspaceSettlingStatusText = QStringLiteral("Indexing media");
        c.change(in);
        EXPECT_EQ(composerPlaceholder(in), c.placeholder);
    }
}

TEST(ComposerRulesTest, InsertedTexts)
{
    struct Case {
        QString draft;
        QString expected;
    };
    // A space goes in front of the at sign unless the draft is empty or already ends in
    // whitespace. "look" becomes "look @", "look\n" keeps its line break without an extra space,
    // and "a @" ends in a visible character and so becomes "a @ @".
    const Case cases[] = {{"", "@"}, {"look", "look @"}, {"look ", "look @"}, {"look\n", "look\n@"}, {"a @", "a @ @"}};
    for (const Case &c : cases)
        EXPECT_EQ(draftWithFinalCutContextReference(c.draft), c.expected) << c.draft.toStdString();
    // The trailing space lets the user type on after the command.
    EXPECT_EQ(draftWithSkill(QStringLiteral("/clip")), QStringLiteral("/clip "));
}

TEST(ComposerRulesTest, ThePlayheadEntryKeepsItsIdAndFollowsTheToken)
{
    const PanelMentionItem first = playheadMentionItem(QStringLiteral("[playhead: unknown]"));
    const PanelMentionItem second = playheadMentionItem(QStringLiteral("[playhead: 00:00:05:00]"));
    EXPECT_EQ(first.id, QUuid(QStringLiteral("31F9B748-7B65-48DB-8FE0-42A4246CF001")));
    // The token changes with the playhead but the id must not, so the entry can still be
    // recognised as the same one.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.mentionSyntaxOverride, QStringLiteral("[playhead: 00:00:05:00]"));
    EXPECT_EQ(first.displayName, QStringLiteral("Current playhead time"));
    EXPECT_EQ(first.typeLabelOverride, QStringLiteral("Timeline"));
    EXPECT_EQ(first.iconName, QStringLiteral("clock"));
    EXPECT_EQ(first.tintColor, PanelMentionTint::blue);
    // The entry is told apart by the alternative its type holds, not by its display name.
    EXPECT_TRUE(std::holds_alternative<PanelPlayheadMention>(first.type));
}

} // namespace
} // namespace quorvel
