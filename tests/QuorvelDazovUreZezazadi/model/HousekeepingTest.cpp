/*
 * Checks the parts of the panel model that need no broker reply: choosing a library, filtering
 * thread ids, reading absent drafts, and the stateless conversions in PanelViewConversions. The
 * model tests build on the fixture's fresh model and observe it through getters and a host hook.
 * The conversion tests call static functions directly, so they need neither fixture nor event
 * loop. A theme runs through them: blank text counts as absent, while matching on kinds is exact.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

TEST_F(PanelModelTest, SelectingALibraryTrimsItsPathAndWaitsForTheNewAssets)
{
    QStringList bound;
    model->hostHooks().setBindLibraryRequest([&bound](const QString &path) { bound.append(path); });
    model->setShowsLibraryPicker(true);
    // One seeded item makes the later emptiness check meaningful, since a fresh model could have
    // an empty list anyway.
    model->setAssetAnalysisItems({QuorvelFinalCutAssetAnalysisReply::Item{}});

    // The path is trimmed before it is judged, so a space and a newline count as unknown. The
    // refusal comes before any side effect: the hook is not called and the picker stays open.
    model->selectLibrary(QStringLiteral(" \n "));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Cannot select library: its path is unknown."));
    EXPECT_TRUE(bound.isEmpty());
    EXPECT_TRUE(model->showsLibraryPicker());

    // A usable path reaches the hook trimmed, closes the picker and drops the old library's items
    // at once. The refreshing flag stays up because nothing has answered yet; HydrationTest shows
    // a failed view request taking it down.
    model->selectLibrary(QStringLiteral("  /L/Show.fcpbundle\n"));
    EXPECT_EQ(bound, QStringList{QStringLiteral("/L/Show.fcpbundle")});
    EXPECT_FALSE(model->showsLibraryPicker());
    EXPECT_TRUE(model->isRefreshingAssetAnalysis());
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Switching library..."));
    EXPECT_TRUE(model->assetAnalysisItems().isEmpty());
}

TEST(PanelConversions, AssetRowsBecomeItems)
{
    struct Case {
        const char *name;
        FCPView::Assets::Row row;
        QString relativePath, statusLabel;
        std::optional<QString> eventName, eventPath;
    };
    // Parameter order differs from the aggregate's: the label comes before the event here but
    // after eventPath in Row. All of these are strings, so a swapped pair would still compile.
    const auto row = [](QString path, bool analyzed, bool skipped, QString label, QString event, QString eventPath) {
        return FCPView::Assets::Row{QStringLiteral("id"), QStringLiteral("clip.mov"), path, QStringLiteral("video"),
                                    analyzed, skipped, event, eventPath, label, QStringLiteral("detail")};
    };
    // The label is chosen in order: a non-empty label of the row's own, then skipped, then
    // analyzed, then pending. The first row is both skipped and analyzed and becomes "Skipped". An
    // empty path falls back to the file name "clip.mov". Event fields are trimmed and blank ones
    // become nullopt, so " Day 1 " gives "Day 1" and three spaces give no value.
    const Case cases[] = {
        {"empty path and label, skipped and analyzed", row({}, true, true, {}, QStringLiteral("   "), {}),
         QStringLiteral("clip.mov"), QStringLiteral("Skipped"), std::nullopt, std::nullopt},
        {"analyzed", row(QStringLiteral("a/clip.mov"), true, false, {}, QStringLiteral(" Day 1 "), QStringLiteral(" /e ")),
         QStringLiteral("a/clip.mov"), QStringLiteral("Analyzed"), QStringLiteral("Day 1"), QStringLiteral("/e")},
        {"pending", row(QStringLiteral("p"), false, false, {}, {}, {}), QStringLiteral("p"), QStringLiteral("Pending"),
         std::nullopt, std::nullopt},
        {"own label kept untrimmed", row(QStringLiteral("p"), false, false, QStringLiteral(" Queued "), {}, {}),
         QStringLiteral("p"), QStringLiteral(" Queued "), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = PanelViewConversions::assetAnalysisItem(c.row);
        EXPECT_EQ(item.relativePath, c.relativePath);
        EXPECT_EQ(item.statusLabel, c.statusLabel);
        EXPECT_EQ(item.eventName, c.eventName);
        EXPECT_EQ(item.eventPath, c.eventPath);
        // Both fields stay unset for each row above, whatever its state.
        EXPECT_FALSE(item.summaryPath);
        EXPECT_FALSE(item.assetPreprocessingStatus);
    }
}

// The kind string picks icon, label, tint and the variant held in type. For a project, the second
// argument ends up as the projectName of an FCPObjectMention.
TEST(PanelConversions, MentionKindsArePresentedExactly)
{
    const auto project = PanelViewConversions::mentionPresentation(QStringLiteral("project"), QStringLiteral("Cut"));
    EXPECT_EQ(project.iconName, QStringLiteral("film.stack"));
    EXPECT_EQ(project.typeLabel, QStringLiteral("Final Cut Project"));
    EXPECT_EQ(std::get<FCPObjectMention>(project.type).projectName, QStringLiteral("Cut"));
    EXPECT_EQ(PanelViewConversions::mentionPresentation(QStringLiteral("fcpEventAsset"), QStringLiteral("a")).tintColor,
              PanelMentionTint::purple);
    EXPECT_EQ(PanelViewConversions::mentionPresentation(QStringLiteral("event"), QStringLiteral("E")).iconName, QStringLiteral("tray.full"));
    // Kinds are matched with case: "Project" is not "project", so it takes the fallback, a
    // workspace text file with the plain document icon.
    const auto capital = PanelViewConversions::mentionPresentation(QStringLiteral("Project"), QStringLiteral("Cut"));
    EXPECT_EQ(capital.iconName, QStringLiteral("doc.text"));
    EXPECT_TRUE(std::holds_alternative<PanelWorkspaceTextFileMention>(capital.type));
}

TEST(PanelConversions, AgentSettingsAreCompletedFromTheCatalogue)
{
    using Model = QuorvelDazovUreZezazadiModel;
    // A model id the catalogue does not hold leaves the settings exactly as they came in, with the
    // missing reasoning fields still missing.
    const Model::AgentSettings unknown{QStringLiteral("opencode"), QStringLiteral("X"), QStringLiteral("nope/model"),
                                       QStringLiteral("Nope"), QStringLiteral("N"), std::nullopt, std::nullopt};
    EXPECT_EQ(PanelViewConversions::resolvedAgentSettings(unknown), unknown);

    // With a known model id, the empty display names are filled in from the catalogue. The backend
    // name becomes "Quorvel" and the model name "Pomrick".
    const Model::AgentSettings pomrick{QStringLiteral("opencode"), QString(), QStringLiteral("openrouter/quorvel-pomrick"),
                                       QString(), QString(), QStringLiteral("high"), std::nullopt};
    const auto resolved = PanelViewConversions::resolvedAgentSettings(pomrick);
    EXPECT_EQ(resolved.backendDisplayName, QStringLiteral("Quorvel"));
    EXPECT_EQ(resolved.modelDisplayName, QStringLiteral("Pomrick"));
    EXPECT_EQ(resolved.reasoningEffort, QStringLiteral("high"));
    // The effort "high" is kept, yet the display name is "Quick", which wireThread pairs with
    // "low". The two fields must therefore not be derived from each other.
    EXPECT_EQ(resolved.reasoningDisplayName, QStringLiteral("Quick")); // decided on its own
}

// A non-blank name wins over the path. Otherwise the last component of the trimmed path is used,
// and the flag decides whether its extension goes: with true, "Show 2024.fcpbundle" gives "Show
// 2024". If both are blank there is no name at all, rather than an empty one.
TEST(PanelConversions, DisplayNamesAndQueueRemoval)
{
    EXPECT_EQ(PanelViewConversions::displayName(QStringLiteral("  Name "), QStringLiteral("/x/y.fcpbundle"), true), QStringLiteral("Name"));
    EXPECT_EQ(PanelViewConversions::displayName(std::nullopt, QStringLiteral(" /x/Show 2024.fcpbundle "), true), QStringLiteral("Show 2024"));
    EXPECT_EQ(PanelViewConversions::displayName(std::nullopt, QStringLiteral("/x/Show.fcpbundle"), false), QStringLiteral("Show.fcpbundle"));
    EXPECT_FALSE(PanelViewConversions::displayName(QStringLiteral(" "), QStringLiteral("  "), true));
    EXPECT_EQ(PanelViewConversions::removingEveryOccurrence(QStringLiteral("a"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}),
              QStringList{QStringLiteral("b")});
}

// Filtering follows the order of the list passed in, not creation or id order: {c, b, a} with b
// busy gives {c, a}. Threads absent from the active-turn map count as having no turn.
TEST_F(PanelModelTest, ThreadsWithoutATurnKeepTheirOrder)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    model->setBrokerThreadHasActiveTurn({{b, true}});
    EXPECT_EQ(model->derived().threadIDsWithoutActiveTurn({c, b, a}), (QList<QUuid>{c, a}));
    // Neither a missing thread id nor a thread without a draft yields text; both give an empty
    // optional.
    EXPECT_FALSE(model->drafts().draftTextForThread(std::nullopt));
    EXPECT_FALSE(model->drafts().draftTextForThread(a));
}

} // namespace
} // namespace quorvel::testing
