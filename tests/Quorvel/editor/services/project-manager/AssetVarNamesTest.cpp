/*
 * Checks three helpers of ProjectManagerService that link a project with its YAML text.
 * populateVarNames fills in missing asset names, assetVarNamesFromYAML reads names back from the
 * text and matches them to known assets, and estimatedDuration works out a length from the step
 * fields. The first two must agree with the YAML writer on aliases and asset paths, so expected
 * aliases are taken from YAMLSerialization itself.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;

namespace {

using AssetVarNamesTest = ProjectManagerFixture;

// The asset is taken by value, so the caller's copy keeps its name. No name and an empty name are
// separate inputs, and populateVarNames treats both as unnamed.
AssetModel named(AssetModel asset, const std::optional<QString> &name)
{
    asset.assetVarName = name;
    return asset;
}

QStringList namesOf(const Project &project)
{
    QStringList names;
    // A missing name becomes a visible placeholder, so the list stays in step with the assets and
    // can be read by index.
    for (const AssetModel &asset : project.draft.timeline.assets)
        names.append(asset.assetVarName.value_or(QStringLiteral("<none>")));
    return names;
}

} // namespace

TEST_F(AssetVarNamesTest, UnnamedAssetsTakeTheWritersAliasElseTheFirstFreeNumber)
{
    // Neither finished nor on the timeline: the YAML lists none of them.
    const auto loose = [](const QString &path, const std::optional<QString> &name) {
        return named(asset(path, AssetModelType::video, false), name);
    };
    Project numbered = Project::newEmpty(QStringLiteral("Numbers"));
    numbered.draft.timeline.assets = {loose(QStringLiteral("/m/a.mov"), QStringLiteral("asset_1")),
                                      loose(QStringLiteral("/m/b.mov"), std::nullopt),
                                      loose(QStringLiteral("/m/c.mov"), QStringLiteral("asset_3")),
                                      loose(QStringLiteral("/m/d.mov"), QString())};
    QStringList names = namesOf(ProjectManagerService::populateVarNames(numbered));
    EXPECT_EQ(names[0], QStringLiteral("asset_1"));
    EXPECT_EQ(names[2], QStringLiteral("asset_3"));
    // Numbers 1 and 3 are taken, which leaves 2 and 4. The set leaves open which of the two assets
    // gets which number.
    EXPECT_EQ((QSet<QString>{names[1], names[3]}), (QSet<QString>{QStringLiteral("asset_2"), QStringLiteral("asset_4")}));

    // On the timeline the writer gives each an alias: an empty name takes it, a set name stays.
    const AssetModel intro = named(asset(QStringLiteral("/m/intro.mov")), QStringLiteral("intro"));
    const AssetModel blank = named(asset(QStringLiteral("/m/blank.mov")), QString());
    Project listed = projectWith(QStringLiteral("Listed"), {intro, blank});
    listed.draft.timeline.assets.append(blank); // the same asset twice ends with one name
    // Aliases are looked up by asset key, which is why both entries of the repeated asset expect
    // the same name.
    const auto aliases = YAMLSerialization::resolveAssetAliases(listed.draft.timeline.assets).aliasByAssetKey;
    names = namesOf(ProjectManagerService::populateVarNames(listed));
    EXPECT_EQ(names, (QStringList{QStringLiteral("intro"), aliases.value(blank.assetKey), aliases.value(blank.assetKey)}));
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("asset_")));

    const Project empty = Project::newEmpty(QStringLiteral("Empty"));
    // With no assets to name, the project comes back equal to what went in.
    EXPECT_EQ(ProjectManagerService::populateVarNames(empty), empty);
}

TEST_F(AssetVarNamesTest, ReferencesNameAssetsByKeyFileOrWorkspacePath)
{
    const AssetModel byKey = asset(QStringLiteral("/far/away/x.mov"));
    const AssetModel byFolder = asset(QStringLiteral("/tmp/a/clip.mov"));
    const AssetModel byFile = asset(QStringLiteral("/media/song.mp3"), AssetModelType::audio);
    const QList<AssetModel> assets{byKey, byFolder, byFile};
    // The entries refer to assets by key, by workspace path with the matching file name, and by
    // full file path. The song is listed twice and the later name, "again", wins; "stray" matches
    // no asset and is left out.
    const QString yaml = QStringLiteral("assets:\n"
                                        "  keyed: %1\n"
                                        "  foldered: assets/video/clip.mov\n"
                                        "  filed: /media/song.mp3\n"
                                        "  again: /media/song.mp3\n"
                                        "  stray: assets/video/none.mov\n"
                                        "steps: []\n")
                             .arg(uuidText(byKey.assetKey).toLower());

    const auto names = ProjectManagerService::assetVarNamesFromYAML(yaml, assets);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QHash<QUuid, QString>{{byKey.assetKey, QStringLiteral("keyed")},
                                             {byFolder.assetKey, QStringLiteral("foldered")},
                                             {byFile.assetKey, QStringLiteral("again")}}));

    // No asset section, no matching reference and unreadable YAML all give an empty result, but
    // only the last one logs an error, as the count below shows.
    EXPECT_FALSE(ProjectManagerService::assetVarNamesFromYAML(QStringLiteral("steps: []\n"), assets));
    EXPECT_FALSE(ProjectManagerService::assetVarNamesFromYAML(QStringLiteral("assets:\n  s: /nope.mov\nsteps: []\n"), assets));
    EXPECT_FALSE(ProjectManagerService::assetVarNamesFromYAML(QStringLiteral("steps: [unclosed"), assets));
    const QStringList errors = logMessages(QStringLiteral("ERROR"), QStringLiteral("ProjectManager"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("decodeDraftDocument failed: "))) << errors[0].toStdString();
}

TEST(EstimatedDuration, Table)
{
    struct Case {
        const char *name;
        const char *yaml;
        double expected;
    };
    // The estimate is the latest end found in the steps: in the first case 2 + 3 = 5 beats the
    // text's end at 4. In the second, the deeper 50 is skipped and 1 + 2 = 3 remains. An infinite
    // end is ignored, so that step falls back to 2 + 1 = 3.
    const Case cases[] = {
        {"start plus duration, and an end", "steps:\n- add_video:\n    target_start: 2\n    duration: 3\n"
                                            "- add_text:\n    end: 4\n",
         5},
        {"only the first field's indentation counts", "steps:\n- add_video:\n    target_start: 1\n      duration: 50\n"
                                                      "    duration: 2\n",
         3},
        {"a trailing blank spoils the number", "steps:\n- add_video:\n    duration: 9 \n", 0},
        {"a tab after the name spoils the number", "steps:\n- add_video:\n    duration:\t7\n", 0},
        {"blank lines are skipped, tabs are indentation", "steps:\n- add_audio:\n\n\tduration: 1.5\n", 1.5},
        {"the estimate never goes down", "- add_video:\n  end: 8\n- add_video:\n  end: 2\n", 8},
        {"inf and nan are no times", "- add_video:\n  target_start: 2\n  end: inf\n  duration: 1\n"
                                     "- add_text:\n  duration: nan\n",
         3},
        {"no steps", "draft:\n  duration: 30\n", 0},
        {"fields before the first step are ignored", "duration: 7\n- add_text:\n  text: x\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(ProjectManagerService::estimatedDuration(QString::fromUtf8(c.yaml)), c.expected) << c.name;
}
