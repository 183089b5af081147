/*
 * Checks what the model makes of an assets section: the status text, the rows and volume names it
 * stores, and the groups derived from the rows by event. Sections are applied directly, without a
 * broker, and the groups are read afterwards through derived(), so they reflect the section
 * applied last. The expansion test covers the set of group keys that are open.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

// One id fills the first three text fields, as these tests tell rows apart by nothing else; the
// last two fields stay empty.
FCPView::Assets::Row assetRow(const QString &id, const QString &event, const QString &eventPath, bool analyzed,
                              bool skipped)
{
    return {id, id, id, QStringLiteral("video"), analyzed, skipped, event, eventPath, QString(), QString()};
}

TEST_F(PanelModelTest, AssetsSectionCountsOnlyWhileNothingRuns)
{
    model->setIsRefreshingAssetAnalysis(true);
    model->assets().applyAssetsSection({{assetRow(QStringLiteral("a"), {}, {}, true, false)}, 4, 0, {QStringLiteral("Drive")}});
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Assets pending")); // total 0, analysed 4
    EXPECT_EQ(model->assetsExternalVolumeNames(), QStringList{QStringLiteral("Drive")});
    // The arrival of a section ends a refresh that was marked as running.
    EXPECT_FALSE(model->isRefreshingAssetAnalysis());

    model->assets().applyAssetsSection({{}, 3, 10, {}});
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("3/10 analyzed"));

    // During an analysis the section still replaces the rows and volume names, but its counts are
    // ignored: 5 of 12 arrives and the text stays at "3/10 analyzed".
    model->setIsAnalyzingAssets(true);
    model->assets().applyAssetsSection({{assetRow(QStringLiteral("b"), {}, {}, false, false)}, 5, 12, {QStringLiteral("X")}});
    EXPECT_EQ(model->assetAnalysisItems().size(), 1);
    EXPECT_EQ(model->assetsExternalVolumeNames(), QStringList{QStringLiteral("X")});
    EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("3/10 analyzed"));
    EXPECT_EQ(model->assetTotalCount(), 10);
}

TEST_F(PanelModelTest, AssetsGroupByEventPathThenNameThenUngrouped)
{
    // Rows 1 and 2 have no path and meet under the trimmed, lower-case name. Rows 3 and 4 share a
    // path, which outweighs their different names. Row 5 has neither.
    model->assets().applyAssetsSection({{assetRow(QStringLiteral("1"), QStringLiteral(" Day One "), {}, true, false),
                                assetRow(QStringLiteral("2"), QStringLiteral("day one"), {}, false, false),
                                assetRow(QStringLiteral("3"), QStringLiteral("Interviews"), QStringLiteral("/L/E1"), true, true),
                                assetRow(QStringLiteral("4"), QStringLiteral("Renamed"), QStringLiteral("/L/E1"), false, true),
                                assetRow(QStringLiteral("5"), {}, {}, false, false)},
                               0, 0, {}});
    const auto groups = model->derived().assetEventGroups();
    ASSERT_EQ(groups.size(), 3);
    struct Expected {
        const char *id, *name;
        qsizetype items;
        bool skipped;
        qint64 analyzed, total;
    };
    // A group shows the trimmed name of its first row. Skipped rows count neither as analyzed nor
    // as analyzable, so "/L/E1" has 2 items but 0 of 0, although row 3 is analyzed.
    const Expected expected[] = {
        {"name:day one", "Day One", 2, false, 1, 2},
        {"path:/L/E1", "Interviews", 2, true, 0, 0},
        {"ungrouped", "", 1, false, 0, 1},
    };
    for (qsizetype i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(groups[i].id, QString::fromUtf8(expected[i].id));
        EXPECT_EQ(groups[i].eventName, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(groups[i].items.size(), expected[i].items);
        EXPECT_EQ(groups[i].isSkipped, expected[i].skipped);
        EXPECT_EQ(groups[i].analyzedCount, expected[i].analyzed);
        EXPECT_EQ(groups[i].analyzableTotalCount, expected[i].total);
    }
    model->assets().applyAssetsSection({{}, 0, 0, {}});
    EXPECT_TRUE(model->derived().assetEventGroups().isEmpty());
}

TEST_F(PanelModelTest, TogglingAGroupTwiceRestoresTheSet)
{
    // The key has the same "path:" form as the group ids above.
    model->assets().toggleAssetEventExpansion(QStringLiteral("path:/e"));
    EXPECT_TRUE(model->expandedAssetEventKeys().contains(QStringLiteral("path:/e")));
    model->assets().toggleAssetEventExpansion(QStringLiteral("path:/e"));
    EXPECT_TRUE(model->expandedAssetEventKeys().isEmpty());
}

} // namespace
} // namespace quorvel::testing
