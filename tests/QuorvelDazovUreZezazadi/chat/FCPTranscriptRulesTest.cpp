/*
 * Pins the decisions behind the chat transcript: which rows it lists, when the jump button shows,
 * which empty state appears, and how bubbles, badges and library rows look. The tests pass plain
 * values to free functions and compare the returned values, so no widget or event loop takes part.
 * Larger rule sets sit in case tables whose loops print the inputs or the case name on failure.
 * Two of the functions work as a chain: the distance band, together with the previous visibility,
 * decides whether the jump button shows.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

using Band = FCPTranscriptBottomDistanceBand;
using Kind = FCPTranscriptRowKind;
using Auth = QuorvelWorkflowAuthModel::State;
using Role = FCPChatMessage::Role;

TEST(FCPTranscriptRulesTest, TheBandFollowsTheDistanceFromTheEnd)
{
    struct Case {
        double contentHeight;
        double visibleMaxY;
        Band band;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The distance is contentHeight minus visibleMaxY. 1000 - 904 = 96 is still near while 97 is
    // between; 159 is between while 160 is already away. So the lower limit belongs to near and
    // the upper one to away. NaN on either side counts as near, the band that hides the jump
    // button.
    const Case cases[] = {
        {1000, 1000, Band::near},  {1000, 904, Band::near},    {1000, 903, Band::between}, {1000, 841, Band::between},
        {1000, 840, Band::away},   {1000, 100, Band::away},    // exactly 96 and 160 from the end
        {300, 500, Band::near},    // content shorter than the viewport: distance 0
        {nan, 500, Band::near},    {1000, nan, Band::near},
    };
    for (const Case &c : cases)
        EXPECT_EQ(transcriptBottomDistanceBand(c.contentHeight, c.visibleMaxY), c.band)
            << c.contentHeight << " " << c.visibleMaxY;
}

TEST(FCPTranscriptRulesTest, BetweenTheBandsTheJumpButtonKeepsItsLastState)
{
    // Scrolled away, then back to 150 and 100 from the end: still shown; then near: hidden.
    bool visible = false;
    // The result is fed back in because the function takes the previous state as an argument. 400
    // is away and turns the button on; 150 and 100 lie between 96 and 160, so they return the true
    // they were given.
    for (double distance : {400.0, 150.0, 100.0}) {
        visible = jumpToLatestButtonVisibility(transcriptBottomDistanceBand(2000, 2000 - distance), visible);
        EXPECT_TRUE(visible) << distance;
    }
    // Exactly 96 is near, which overrides the true passed in. The false it returns is the starting
    // state for the next check.
    visible = jumpToLatestButtonVisibility(transcriptBottomDistanceBand(2000, 2000 - 96), visible);
    EXPECT_FALSE(visible);
    // Coming up from the end it stays hidden until the list is 160 away.
    visible = jumpToLatestButtonVisibility(Band::between, visible);
    EXPECT_FALSE(visible);
}

TEST(FCPTranscriptRulesTest, RowsListTheCardMessagesThinkingQueuedAndTheAnchorInOrder)
{
    const FCPChatMessage first{QUuid::createUuid(), Role::user, QStringLiteral("cut"), ChatInterruptionStatus::healthy};
    const FCPChatMessage second{QUuid::createUuid(), Role::assistant, QStringLiteral("done"), ChatInterruptionStatus::healthy};
    // Only the message rows carry an id. The other kinds leave it empty, so two rows of such a
    // kind compare equal.
    const FCPTranscriptRow card{Kind::signInCard, {}}, a{Kind::message, first.id}, b{Kind::message, second.id},
        thinking{Kind::thinking, {}}, queued{Kind::queued, {}}, anchor{Kind::bottomAnchor, {}};
    struct Case {
        const char *name;
        FCPTranscriptInputs inputs;
        QList<FCPTranscriptRow> rows;
    };
    // The card leads whenever the state is not authenticated, checking included; an authenticated
    // state with an empty account still counts as signed in. The flag adds the thinking row, and a
    // queued text adds its row with or without a running turn. Without messages the list is empty,
    // lacking even the anchor, although the session is expired, a turn runs and a text is queued.
    const Case cases[] = {
        {"signed in", {Auth::authenticated(QStringLiteral("a@b.c")), {first, second}, false, {}}, {a, b, anchor}},
        {"lapsed while sending", {Auth::expired({}), {first}, true, QStringLiteral("next")}, {card, a, thinking, queued, anchor}},
        {"checking", {Auth::checking(), {first}, false, {}}, {card, a, anchor}},
        {"queued without a turn", {Auth::authenticated({}), {first}, false, QStringLiteral("next")}, {a, queued, anchor}},
        {"no messages: empty states only", {Auth::expired({}), {}, true, QStringLiteral("next")}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(transcriptRows(c.inputs), c.rows) << c.name;
}

TEST(FCPTranscriptRulesTest, SignInButtonsAreBusyOnlyWhileTheSessionIsChanging)
{
    struct Case {
        Auth state;
        bool busy;
    };
    // Busy covers the three transitions signingIn, signingOut and checking. Settled states, failed
    // and missing among them, keep the buttons at full opacity.
    const Case cases[] = {{Auth::authenticated({}), false}, {Auth::expired({}), false},        {Auth::missing(), false},
                          {Auth::failed(QStringLiteral("x")), false}, {Auth::signingIn(QStringLiteral("Google")), true},
                          {Auth::signingOut({}), true},               {Auth::checking(), true}};
    for (const Case &c : cases) {
        EXPECT_EQ(isWorkflowSessionBusy(c.state), c.busy) << c.state.shortStatus().toStdString();
        EXPECT_EQ(signInButtonOpacity(c.state), c.busy ? 0.5 : 1.0);
    }
    const QList<FCPSignInButtonEntry> entries = signInButtonEntries();
    // A wrong size has to end the test here, because the indexing below would read past the end of
    // a shorter list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (FCPSignInButtonEntry{"Google", "g.circle", "Sign in with your Google account", QStringLiteral("google")}));
    EXPECT_EQ(entries[1],
              (FCPSignInButtonEntry{"Discord", "bubble.left.and.bubble.right", "Sign in with Discord", QStringLiteral("discord")}));
    // This entry opens the app instead of naming a provider, so its last field is nullopt and
    // callers must expect that.
    EXPECT_EQ(entries[2], (FCPSignInButtonEntry{"Open App", "arrow.up.forward.app", "Open the Quorvel app to sign in", std::nullopt}));
}

TEST(FCPTranscriptRulesTest, EmptyChatsShowTheHintOrTheLibraryStateWithTheirStageFrames)
{
    const Auth in = Auth::authenticated({});
    // For a signed-in session the flag chooses between hint and library; an expired one gets
    // neither.
    EXPECT_EQ(emptyTranscriptKind(in, true), FCPEmptyTranscriptKind::hint);
    EXPECT_EQ(emptyTranscriptKind(in, false), FCPEmptyTranscriptKind::library);
    EXPECT_EQ(emptyTranscriptKind(Auth::expired({}), false), FCPEmptyTranscriptKind::none);
    EXPECT_TRUE(isLibraryEmptyStateShown(in, false, false));
    EXPECT_FALSE(isLibraryEmptyStateShown(in, true, false));
    EXPECT_FALSE(isLibraryEmptyStateShown(Auth::missing(), false, false));

    using Frame = FCPEmptyStateFrame;
    // In these frames the first value is absent at the mini stage and set at the larger ones,
    // while the last follows the kind: 80 for the hint, 40 for the library state.
    EXPECT_EQ(emptyStateFrame(FCPEmptyTranscriptKind::hint, FCPLayoutStage::mini), (Frame{std::nullopt, 12, 80}));
    EXPECT_EQ(emptyStateFrame(FCPEmptyTranscriptKind::hint, FCPLayoutStage::floor), (Frame{240, 0, 80}));
    EXPECT_EQ(emptyStateFrame(FCPEmptyTranscriptKind::library, FCPLayoutStage::mini), (Frame{std::nullopt, 12, 40}));
    EXPECT_EQ(emptyStateFrame(FCPEmptyTranscriptKind::library, FCPLayoutStage::full), (Frame{300, 16, 40}));
    EXPECT_EQ(transcriptHorizontalPadding(FCPLayoutStage::mini), 10);
    EXPECT_EQ(transcriptHorizontalPadding(FCPLayoutStage::full), 12);
}

TEST(FCPTranscriptRulesTest, MessageLooksFollowTheRoleAndTheStage)
{
    // Assistant and user share their sizes and differ in one flag; status messages are smaller and
    // flip the last flag as well.
    EXPECT_EQ(messageBubbleStyle(Role::assistant), (FCPMessageBubbleStyle{13, 14, 12, 16, false, true}));
    EXPECT_EQ(messageBubbleStyle(Role::user), (FCPMessageBubbleStyle{13, 14, 12, 16, true, true}));
    EXPECT_EQ(messageBubbleStyle(Role::status), (FCPMessageBubbleStyle{11, 10, 7, 10, true, false}));
    EXPECT_EQ(messageWidthRules(FCPLayoutStage::mini), (FCPMessageWidthRules{0, std::nullopt}));
    EXPECT_EQ(messageWidthRules(FCPLayoutStage::floor), (FCPMessageWidthRules{24, 260}));
    EXPECT_EQ(messageWidthRules(FCPLayoutStage::full), (FCPMessageWidthRules{24, 260}));
    EXPECT_FALSE(interruptionBadge(ChatInterruptionStatus::healthy));
    // Comparing the optional with a plain badge also fails when it is empty, so presence needs no
    // check of its own.
    EXPECT_EQ(interruptionBadge(ChatInterruptionStatus::interrupted),
              (FCPInterruptionBadge{"stop.circle", "Interrupted by user"}));
    EXPECT_EQ(interruptionBadge(ChatInterruptionStatus::failed), (FCPInterruptionBadge{"exclamationmark.circle", "Failed"}));
}

TEST(FCPTranscriptRulesTest, LibraryPickerPartsAndTheCurrentRow)
{
    // The first flag wins: with both set the header is shown, not the loading row.
    EXPECT_EQ(libraryPickerTop(true, false), FCPLibraryPickerTop::header);
    EXPECT_EQ(libraryPickerTop(true, true), FCPLibraryPickerTop::header);
    EXPECT_EQ(libraryPickerTop(false, true), FCPLibraryPickerTop::loadingRow);
    EXPECT_EQ(libraryPickerTop(false, false), FCPLibraryPickerTop::none);
    // The text needs both flags off; either one alone suppresses it.
    EXPECT_TRUE(showsNoLibrariesText(false, false));
    EXPECT_FALSE(showsNoLibrariesText(false, true));
    EXPECT_FALSE(showsNoLibrariesText(true, false));

    const QString path = QStringLiteral("/Movies/Show.fcpbundle");
    EXPECT_TRUE(isCurrentLibrary(path, path));
    // Plain string equality: no trimming, no case folding.
    EXPECT_FALSE(isCurrentLibrary(path + QLatin1Char(' '), path));
    EXPECT_FALSE(isCurrentLibrary(path.toLower(), path));
    // An absent path matches no library, so no row is marked as current.
    EXPECT_FALSE(isCurrentLibrary(std::nullopt, path));
    EXPECT_EQ(libraryRowLook(true), (FCPLibraryRowLook{"books.vertical.fill", true, true, true}));
    EXPECT_EQ(libraryRowLook(false), (FCPLibraryRowLook{"books.vertical", false, false, false}));
}

} // namespace
} // namespace quorvel
