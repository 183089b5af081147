/*
 * Checks how StatusScreenModel turns one StatusInputs into five cards, an overview and at most one
 * primary remedy. Cases start from a fully passing set of inputs, change a few fields and build a
 * new model, so the effects seen come from those fields alone. The first four cards form a chain
 * in which a failed or pending link decides what the later ones show, while the subscription card
 * is judged on its own. The remaining tests cover the cards' fixed texts and how the overview
 * counts and words the problems.
 */
#include "Quorvel/companion/screens/StatusScreenModel.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Case = QuorvelWorkflowAuthModel::State::Case;
using Tone = StatusCardModel::Tone;

namespace {

// Everything passing and signed in with a ready agent: the state each case starts from.
StatusInputs ready()
{
    StatusInputs in;
    in.finalCut.finalCutInstalled = CheckState::pass;
    in.finalCut.extensionPackaged = CheckState::pass;
    in.finalCut.extensionElected = CheckState::pass;
    in.finalCut.brokerRegistration = CheckState::pass;
    in.finalCut.brokerReachable = CheckState::pass;
    in.finalCut.accessibilityTrusted = CheckState::pass;
    in.quorvel = CheckState::pass;
    // One passing provider is enough for the subscription card to read "Ready". With these two
    // failing, a case that changes only in.quorvel decides that card: fail gives "Choose an agent"
    // and checking gives "Checking…".
    in.claudeCode = CheckState::fail;
    in.chatGPTCodex = CheckState::fail;
    in.signIn = Case::authenticated;
    return in;
}

// The label points at a UTF-8 literal and is decoded with str() when compared, since labels hold
// characters such as "…" and "·".
struct Expected {
    Tone tone;
    const char *label;
};

QString str(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace

// One row of the chain table. The cards stand in screen order: Final Cut Pro, extension, agent,
// permission, subscription. An empty remedyPillar asserts that there is no remedy at all, whereas
// an empty remedyMessage only leaves the text unchecked.
struct ChainCase {
    const char *name;
    std::function<void(StatusInputs &)> change;
    Expected cards[5];
    StatusOverview::Tone overview;
    std::optional<QString> remedyPillar;
    std::optional<QString> remedyMessage;
};

// A link that fails puts its own card at attention and the later chain cards at blocked, with a
// label naming the link they need. A link still checking makes the later ones checking instead, so
// nothing is reported as broken before the answer is in.
TEST(StatusScreenModelTest, ChainOfPillarsFollowsTheFirstBrokenLink)
{
    // Some rows pin down less obvious choices. A warning on finalCutInstalled counts as not found,
    // just like a failure. A version that is too old, 11.1 here, asks for attention but blocks
    // nothing, so the extension, agent and permission cards stay ok. An unknown accessibility
    // state asks the user to confirm the permission rather than showing it as checking.
    const QList<ChainCase> cases = {
        {"fresh start",
         [](StatusInputs &in) { in = StatusInputs{}; },
         {{Tone::unknown, "Checking…"}, {Tone::checking, "Checking…"}, {Tone::checking, "Checking…"},
          {Tone::checking, "Checking…"}, {Tone::checking, "Checking sign-in…"}},
         StatusOverview::Tone::working, std::nullopt, std::nullopt},
        {"everything ready",
         [](StatusInputs &) {},
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::ready, std::nullopt, std::nullopt},
        {"final cut not found",
         [](StatusInputs &in) { in.finalCut.finalCutInstalled = CheckState::fail; },
         {{Tone::attention, "Not found"}, {Tone::blocked, "Requires Final Cut Pro"},
          {Tone::blocked, "Requires Final Cut Pro"}, {Tone::blocked, "Requires Final Cut Pro"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Final Cut Pro"), std::nullopt},
        {"final cut found as warning is still missing",
         [](StatusInputs &in) { in.finalCut.finalCutInstalled = CheckState::warn; },
         {{Tone::attention, "Not found"}, {Tone::blocked, "Requires Final Cut Pro"},
          {Tone::blocked, "Requires Final Cut Pro"}, {Tone::blocked, "Requires Final Cut Pro"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Final Cut Pro"), std::nullopt},
        {"final cut too old",
         [](StatusInputs &in) { in.finalCut.finalCutAppInfo = FinalCutAppInfo{FinalCutEdition::standard, "11.1", 11}; },
         {{Tone::attention, "Needs upgrade"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"},
          {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Final Cut Pro"),
         str("Final Cut Pro 11.1 is older than Quorvel needs. Update to the latest version to continue.")},
        {"final cut with a version",
         [](StatusInputs &in) { in.finalCut.finalCutAppInfo = FinalCutAppInfo{FinalCutEdition::standard, "12.0", 12}; },
         {{Tone::ok, "Found · 12.0"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"},
          {Tone::ok, "Ready"}},
         StatusOverview::Tone::ready, std::nullopt, std::nullopt},
        {"final cut info without a version",
         [](StatusInputs &in) { in.finalCut.finalCutAppInfo = FinalCutAppInfo{}; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::ready, std::nullopt, std::nullopt},
        {"extension elected elsewhere",
         [](StatusInputs &in) { in.finalCut.extensionElected = CheckState::warn; },
         {{Tone::ok, "Found"}, {Tone::attention, "Needs attention"}, {Tone::blocked, "Requires the extension"},
          {Tone::blocked, "Requires the extension"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Extension"), StatusRemedies::extensionDifferentCopyMessage},
        {"extension not packaged",
         [](StatusInputs &in) { in.finalCut.extensionPackaged = CheckState::fail; },
         {{Tone::ok, "Found"}, {Tone::attention, "Needs attention"}, {Tone::blocked, "Requires the extension"},
          {Tone::blocked, "Requires the extension"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Extension"), StatusRemedies::extensionNotInstalledMessage},
        {"extension election still checking",
         [](StatusInputs &in) { in.finalCut.extensionElected = CheckState::checking; },
         {{Tone::ok, "Found"}, {Tone::checking, "Checking…"}, {Tone::checking, "Checking…"},
          {Tone::checking, "Checking…"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::working, std::nullopt, std::nullopt},
        {"agent registered but not reachable",
         [](StatusInputs &in) { in.finalCut.brokerReachable = CheckState::fail; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::attention, "Needs attention"},
          {Tone::blocked, "Requires the agent"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Agent"),
         str("The Quorvel agent isn’t responding. Quorvel can restart and repair it for you. If it still doesn’t "
             "respond, contact support.")},
        {"agent waiting for login items approval",
         [](StatusInputs &in) {
             // The registration warning alone puts the agent card at attention, although
             // brokerReachable still passes. The agentRegistrationRemedy value then selects the
             // Login Items message over the repair one.
             in.finalCut.brokerRegistration = CheckState::warn;
             in.agentRegistrationRemedy = AgentRegistrationRemedy::openLoginItems;
         },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::attention, "Needs attention"},
          {Tone::blocked, "Requires the agent"}, {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Agent"),
         str("macOS needs your approval before the Quorvel agent can run. Open Login Items, turn on Quorvel, then "
             "come back.")},
        {"accessibility not yet known",
         [](StatusInputs &in) { in.finalCut.accessibilityTrusted = CheckState::unknown; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::attention, "Confirm permission"},
          {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Permission"), std::nullopt},
        {"accessibility refused",
         [](StatusInputs &in) { in.finalCut.accessibilityTrusted = CheckState::fail; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::attention, "Needs permission"},
          {Tone::ok, "Ready"}},
         StatusOverview::Tone::attention, str("Permission"), std::nullopt},
        {"signed in with every provider failing",
         [](StatusInputs &in) { in.quorvel = CheckState::fail; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"},
          {Tone::attention, "Choose an agent"}},
         StatusOverview::Tone::attention, str("Subscription"),
         str("Configure Quorvel Agent, Claude Code, or ChatGPT Codex to start editing.")},
        {"signed in with one provider still checking",
         [](StatusInputs &in) { in.quorvel = CheckState::checking; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"},
          {Tone::checking, "Checking…"}},
         StatusOverview::Tone::working, std::nullopt, std::nullopt},
        {"sign-in expired",
         [](StatusInputs &in) { in.signIn = Case::expired; },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::ok, "Ready"}, {Tone::ok, "Granted"},
          {Tone::attention, "Sign in required"}},
         StatusOverview::Tone::attention, str("Subscription"),
         str("Sign in to Quorvel before using an agent in Final Cut Pro.")},
        {"earliest link's remedy wins over the sign-in",
         [](StatusInputs &in) {
             // Two cards need attention here, but only one remedy is offered. It comes from the
             // agent because that card stands before the subscription in the chain.
             in.signIn = Case::missing;
             in.finalCut.brokerReachable = CheckState::fail;
         },
         {{Tone::ok, "Found"}, {Tone::ok, "Installed"}, {Tone::attention, "Needs attention"},
          {Tone::blocked, "Requires the agent"}, {Tone::attention, "Sign in required"}},
         StatusOverview::Tone::attention, str("Agent"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own copy of the inputs, so a change made by one row can't leak into
        // the next. The fresh start row goes further and replaces the whole struct with its
        // defaults.
        StatusInputs in = ready();
        c.change(in);
        const StatusScreenModel model(in);
        const auto cards = model.cards();
        // This has to stop the test on a mismatch, because the loop below indexes five cards.
        ASSERT_EQ(cards.size(), 5);
        for (int i = 0; i < 5; ++i) {
            // The trace adds the card's title to the row's name, so a failure tells which of the
            // five cards differs.
            SCOPED_TRACE(cards[i].title.toStdString());
            EXPECT_EQ(cards[i].tone, c.cards[i].tone);
            EXPECT_EQ(cards[i].statusLabel, str(c.cards[i].label));
        }
        EXPECT_EQ(model.overview().tone, c.overview);
        const auto remedy = model.primaryRemedy();
        // Presence is compared first and on its own. The two blocks below read the remedy only
        // when both sides have a value, so a missing remedy is reported here and not dereferenced.
        EXPECT_EQ(remedy.has_value(), c.remedyPillar.has_value());
        if (remedy && c.remedyPillar) {
            EXPECT_EQ(remedy->pillarTitle, *c.remedyPillar);
        }
        if (remedy && c.remedyMessage) {
            EXPECT_EQ(remedy->message, *c.remedyMessage);
        }
    }
}

TEST(StatusScreenModelTest, CardsCarryTheirIdentityAndDescription)
{
    // The ids are lower-case and in chain order. Descriptor and icon are only required to be
    // non-empty, so their wording and artwork can change without touching this loop.
    const auto cards = StatusScreenModel(ready()).cards();
    const QStringList ids = {"final cut pro", "extension", "agent", "permission", "subscription"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cards[i].id, ids[i]);
        EXPECT_FALSE(cards[i].descriptor.isEmpty());
        EXPECT_FALSE(cards[i].icon.isEmpty());
    }
    // The descriptor is looked up by the card's title, and a title that has no entry gives an
    // empty string.
    EXPECT_EQ(StatusScreenModel::descriptor("Agent"), "Does the editing for you");
    EXPECT_EQ(StatusScreenModel::descriptor("Elsewhere"), "");
}

TEST(StatusScreenModelTest, OverviewCountsOnlyAttention)
{
    // A missing Final Cut Pro puts one card at attention and three at blocked. The count is 1 and
    // not 4, since blocked cards clear up with the link they wait for, and the subtitle takes its
    // singular wording.
    StatusInputs one = ready();
    one.finalCut.finalCutInstalled = CheckState::fail;
    EXPECT_EQ(StatusScreenModel(one).attentionCount(), 1);
    EXPECT_EQ(StatusScreenModel(one).overview().subtitle,
              QString::fromUtf8("One thing needs your attention — here’s how to fix it."));

    // The permission is the last link of the chain, so its failure blocks no other card. Together
    // with the expired sign-in that makes two cards at attention, and the subtitle switches to the
    // form with a number.
    StatusInputs two = ready();
    two.finalCut.accessibilityTrusted = CheckState::fail;
    two.signIn = Case::expired;
    const StatusScreenModel model(two);
    EXPECT_EQ(model.attentionCount(), 2);
    EXPECT_EQ(model.overview().title, QString::fromUtf8("Quorvel needs a moment"));
    EXPECT_EQ(model.overview().subtitle, QString::fromUtf8("2 things need your attention — here’s how to fix it."));

    const StatusOverview allReady = StatusScreenModel(ready()).overview();
    EXPECT_EQ(allReady.title, QString::fromUtf8("You’re ready to edit"));
    EXPECT_EQ(allReady.systemImage, "checkmark.seal.fill");
}
