/*
 * Pins down which assets the panel lists, in what order, and which of them count as used on the
 * timeline. Small helpers build assets, segments and projects in memory, and the tests hand them
 * to the free functions of AssetsViewListing and compare file names or keys; no widget takes part.
 * Where a tie is checked the result depends on the order of the input list, so the order of those
 * literals is part of the test.
 */
#include "Quorvel/editor/ui/assets-panel/AssetsViewListing.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using namespace AssetsViewListing;

// Gives the asset a fresh random key, so two assets made from one path stay distinct. The helper
// does not open the file, so the path need not exist. Passing false for ready yields the kind of
// asset the listing has to leave out.
AssetModel listingAsset(const QString &path, AssetModelType type = AssetModelType::video, bool ready = true)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    AssetModel asset = AssetModel::make(fields);
    // The reset must come before the two flags, or it would wipe them. It also drops whatever
    // make() put there, so the two flags depend on ready alone.
    asset.runtimeCheckpointState = {};
    asset.runtimeCheckpointState.converted = ready;
    asset.runtimeCheckpointState.finalized = ready;
    return asset;
}

// The folder is not there, so a sort by file date finds nothing on disk for these assets. The
// ingestion test counts on this: only metadata and the import date can place them.
AssetModel named(const QString &name, AssetModelType type = AssetModelType::video)
{
    return listingAsset(QStringLiteral("/nonexistent/") + name, type);
}

// Keys are random on each run, so expectations are written in names. Names within one list must
// differ, or a wrong order could not be told from a right one.
QStringList names(const QList<AssetModel> &assets)
{
    QStringList result;
    for (const AssetModel &asset : assets)
        result.append(asset.displayFileName());
    return result;
}

// Type and key are taken from the asset, which ties the segment to it. The start is passed on
// unchecked, and a test below uses that to hand in NaN.
SegmentModel segmentAt(const AssetModel &asset, double start)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = asset.type;
    segment.assetKey = asset.assetKey;
    segment.targetStart = start;
    segment.duration = 1;
    return segment;
}

// Puts the segments on one video track in the order given, sorted by nothing. No stars are set
// here, so a test that needs them adds the keys to the returned project.
Project projectWith(const QList<AssetModel> &assets, const QList<SegmentModel> &segments = {})
{
    Project project = Project::newEmpty(QStringLiteral("Listing"));
    project.draft.timeline.assets = assets;
    project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::video,
                                                         QStringLiteral("Main"), std::nullopt, std::nullopt, segments)};
    return project;
}

TEST(AssetsViewListingTest, SearchFoldsCaseThenLettersAndDigits)
{
    // The stored name has nothing in common with "beach day", so a match for that query can only
    // come from originalFileName.
    AssetModel renamed = named(QStringLiteral("a81f2c.mov"));
    renamed.originalFileName = QStringLiteral("Beach Day.mov");
    struct Case {
        const char *name;
        AssetModel asset;
        QString query;
        bool matches;
    };
    // A query of punctuation alone is matched literally: "(" occurs in "take(2).mov" but "()" does
    // not occur in "take2.mov". If such a query were cut down to its letters and digits it would
    // be empty, and the first rows show that an empty query matches.
    const Case cases[] = {
        {"empty query", named(QStringLiteral("clip.mp4")), QString(), true},
        {"only spaces", named(QStringLiteral("clip.mp4")), QStringLiteral("  \n\t "), true},
        {"capitals", named(QStringLiteral("summer_trip.mov")), QStringLiteral("SUMMER"), true},
        {"hyphen for underscore", named(QStringLiteral("summer_trip.mov")), QStringLiteral("summer-trip"), true},
        {"space where there is none", named(QStringLiteral("summertrip.mov")), QStringLiteral("summer trip"), true},
        {"original file name", renamed, QStringLiteral("beach day"), true},
        {"punctuation in the name", named(QStringLiteral("take(2).mov")), QStringLiteral("("), true},
        {"punctuation not in the name", named(QStringLiteral("take2.mov")), QStringLiteral("()"), false},
        {"no such letters", named(QStringLiteral("clip.mp4")), QStringLiteral("zebra"), false},
        // Matched by the characters a reader sees: an accent stored decomposed (as macOS writes
        // names) or typed so is the same letter, and no match ends inside a character.
        {"decomposed name, composed query", named(QString::fromUtf8("Cafe\u0301 clip.mov")), QString::fromUtf8("CAF\u00C9 CLIP"), true},
        {"composed name, decomposed query", named(QString::fromUtf8("Caf\u00E9 clip.mov")), QString::fromUtf8("cafe\u0301"), true},
        {"decomposed name, loose query", named(QString::fromUtf8("Cafe\u0301_clip.mov")), QString::fromUtf8("caf\u00E9-clip"), true},
        {"a letter's base is not the letter", named(QString::fromUtf8("Cafe\u0301.mov")), QStringLiteral("cafe."), false},
        {"full case folding", named(QString::fromUtf8("stra\u00DFe.mov")), QStringLiteral("STRASSE"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assetMatchesSearch(c.asset, c.query), c.matches);
    }
}

TEST(AssetsViewListingTest, OnlyReadyAssetsAreListedAndTheProjectCopyWinsOnDifferences)
{
    const AssetModel ready = named(QStringLiteral("ready.mov"));
    const AssetModel converting = listingAsset(QStringLiteral("/nonexistent/converting.mov"), AssetModelType::video, false);
    AssetModel agreeing = named(QStringLiteral("agreeing.mov"));
    AssetModel differing = named(QStringLiteral("differing.mov"));
    differing.gcsUri = QStringLiteral("gs://bucket/project");
    const Project project = projectWith({ready, converting, agreeing, differing});

    // Both store copies keep the keys of the project's assets. The first differs only in duration,
    // and its 42 is shown. The second also differs in gcsUri, and then the project's copy is shown
    // whole, so its duration stays 0. "ready.mov" is listed although the store has no copy of it.
    AssetModel storeAgreeing = agreeing;
    storeAgreeing.duration = 42;
    AssetModel storeDiffering = differing;
    storeDiffering.gcsUri = QStringLiteral("gs://bucket/store");
    storeDiffering.duration = 42;
    const QList<AssetModel> shown = displayedAssets(project, {storeAgreeing, storeDiffering}, {}, {}, AssetSortOrder::alphabetical);
    ASSERT_EQ(names(shown), (QStringList{"agreeing.mov", "differing.mov", "ready.mov"}));
    EXPECT_EQ(shown[0].duration, 42);
    EXPECT_EQ(shown[1].gcsUri, differing.gcsUri);
    EXPECT_EQ(shown[1].duration, 0);

    // A store asset alone lists nothing: without a project the result is empty.
    EXPECT_TRUE(displayedAssets(std::nullopt, {ready}, {}, {}, AssetSortOrder::ingestion).isEmpty());
    EXPECT_TRUE(displayedAssets(project, {}, {}, QStringLiteral("zebra"), AssetSortOrder::ingestion).isEmpty());
}

TEST(AssetsViewListingTest, TimelineKeysComeFromTheProjectWhenTheStoreRefersToStrangers)
{
    const AssetModel used = named(QStringLiteral("used.mov"));
    const AssetModel other = named(QStringLiteral("other.mov"));
    // The project uses one asset and the store's track the other, so the key that comes back tells
    // which of the two timelines was read.
    const Project project = projectWith({used, other}, {segmentAt(used, 0)});
    const QList<TrackRowModel> storeTracks{TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"),
                                                               std::nullopt, std::nullopt, {segmentAt(other, 0)})};
    EXPECT_EQ(timelineAssetKeys(timelineSegments(project, storeTracks)), QList<QUuid>{other.assetKey});

    const AssetModel stranger = named(QStringLiteral("stranger.mov"));
    QList<TrackRowModel> foreign = storeTracks;
    // Only one of the two segments now points outside the project, yet the result is the project's
    // key and not other's. One stranger therefore discards the store's tracks as a whole; they are
    // not filtered segment by segment.
    foreign[0].segments.append(segmentAt(stranger, 2));
    EXPECT_EQ(timelineAssetKeys(timelineSegments(project, foreign)), QList<QUuid>{used.assetKey});
    EXPECT_TRUE(timelineSegments(std::nullopt, storeTracks).isEmpty());

    // The upload status is looked up by file URL, while the other arguments name the asset by key.
    // The asset's own ready flags are both set, and isReady is still false while a conversion and
    // a failed upload are reported for it.
    const auto snapshot = gridItemSnapshot(used, {used.assetKey}, {used.assetKey}, {{used.fileURL, UploadUIStatusModel::failure}},
                                           used.assetKey);
    EXPECT_TRUE(snapshot.isOnTimeline && snapshot.isStarred && snapshot.isConvertingToVideo && snapshot.showsSpinner);
    EXPECT_FALSE(snapshot.isReady);
    EXPECT_EQ(snapshot.uploadStatus, UploadUIStatusModel::failure);
}

class AssetSortingTest : public ::testing::Test {
protected:
    // Without a project the track list is empty too, so the starred and timeline orders have
    // nothing to sort by and come out alphabetical.
    static QList<AssetModel> byOrder(const QList<AssetModel> &assets, AssetSortOrder order,
                                     const std::optional<Project> &project = std::nullopt)
    {
        return sortedAssets(assets, order, project, project ? project->draft.timeline.tracks : QList<TrackRowModel>());
    }
    testing::ScratchDir scratch;
};

TEST_F(AssetSortingTest, NamesTypesAndStars)
{
    for (AssetSortOrder order : allAssetSortOrders()) {
        SCOPED_TRACE(toRaw(order).toStdString());
        EXPECT_TRUE(byOrder({}, order).isEmpty());
    }
    const AssetModel lower = named(QStringLiteral("b.mov"));
    const AssetModel upper = named(QStringLiteral("B.mov"));
    const AssetModel first = named(QStringLiteral("a.png"), AssetModelType::image);
    const AssetModel capital = named(QStringLiteral("B.png"), AssetModelType::image);
    // Case is ignored, so "b.mov" and "B.mov" tie and keep their input order. The swapped input in
    // the next check comes back swapped, which shows a stable sort and not a hidden tie-break on
    // case.
    EXPECT_EQ(names(byOrder({lower, upper, capital, first}, AssetSortOrder::alphabetical)),
              (QStringList{"a.png", "b.mov", "B.mov", "B.png"}));
    EXPECT_EQ(names(byOrder({upper, lower}, AssetSortOrder::alphabetical)), (QStringList{"B.mov", "b.mov"}));

    const QList<AssetModel> mixed{capital, upper, first, lower};
    EXPECT_EQ(names(byOrder(mixed, AssetSortOrder::starred)), names(byOrder(mixed, AssetSortOrder::alphabetical)));
    Project project = projectWith(mixed);
    EXPECT_EQ(names(byOrder(mixed, AssetSortOrder::starred, project)), names(byOrder(mixed, AssetSortOrder::alphabetical)));
    // Starred assets come first and both groups are alphabetical inside. "B.png" is written first
    // among the stars, yet "b.mov" leads, so the order of starring does not count.
    project.starredAssetKeys = {capital.assetKey, lower.assetKey};
    EXPECT_EQ(names(byOrder(mixed, AssetSortOrder::starred, project)), (QStringList{"b.mov", "B.png", "a.png", "B.mov"}));

    // "y.mov" stands before "x.mov" in the input and after it in the result, so names decide
    // within one type.
    const QList<AssetModel> kinds{named(QStringLiteral("c.srt"), AssetModelType::caption),
                                  named(QStringLiteral("s.srt"), AssetModelType::subtitle),
                                  named(QStringLiteral("t.txt"), AssetModelType::text),
                                  named(QStringLiteral("m.mp3"), AssetModelType::audio),
                                  named(QStringLiteral("z.gif"), AssetModelType::sticker),
                                  named(QStringLiteral("y.mov")), named(QStringLiteral("x.mov")),
                                  named(QStringLiteral("p.png"), AssetModelType::image)};
    EXPECT_EQ(names(byOrder(kinds, AssetSortOrder::type)),
              (QStringList{"x.mov", "y.mov", "p.png", "z.gif", "m.mp3", "t.txt", "s.srt", "c.srt"}));
}

TEST_F(AssetSortingTest, TimelineOrderTakesEachAssetsFirstAppearance)
{
    const AssetModel late = named(QStringLiteral("late.mov"));
    const AssetModel twice = named(QStringLiteral("twice.mov"));
    const AssetModel atZero = named(QStringLiteral("zero.mov"));
    const AssetModel atOne = named(QStringLiteral("one.mov"));
    const AssetModel unusedB = named(QStringLiteral("unused-b.mov"));
    const AssetModel unusedA = named(QStringLiteral("unused-a.mov"));
    const AssetModel nanOnly = named(QStringLiteral("nan.mov"));
    const QList<AssetModel> assets{unusedB, late, twice, nanOnly, atOne, unusedA, atZero};
    // The earliest start counts, not the first segment listed: "twice" has 12 and then 3, so it
    // sorts at 3, ahead of "late" at 5. A NaN start ranks after the real ones but still before
    // assets that are not on the timeline, and those follow by name.
    const Project project = projectWith(assets, {segmentAt(late, 5), segmentAt(twice, 12), segmentAt(twice, 3),
                                                 segmentAt(atOne, 1), segmentAt(atZero, 0),
                                                 segmentAt(nanOnly, std::nan(""))});
    EXPECT_EQ(names(byOrder(assets, AssetSortOrder::timeline, project)),
              (QStringList{"zero.mov", "one.mov", "twice.mov", "late.mov", "nan.mov", "unused-a.mov", "unused-b.mov"}));
    EXPECT_EQ(names(byOrder(assets, AssetSortOrder::timeline)), names(byOrder(assets, AssetSortOrder::alphabetical)));
}

TEST_F(AssetSortingTest, IngestionPrefersMetadataThenFileThenImportDate)
{
    const auto withMetadata = [](const QString &name, QMap<QString, QString> metadata) {
        AssetModel asset = named(name);
        asset.metadata = std::move(metadata);
        return asset;
    };
    // 1 January 2020 from the first key, over 1 May 2021 under a later key.
    const AssetModel preferred = withMetadata(QStringLiteral("preferred.mov"),
                                              {{"creation_date", "2021-05-01T00:00:00Z"},
                                               {"original_creation_date", "2020-01-01 08:00:00"}});
    // Spaces only, then an unparsable value, fall through to "creation_date" (2019).
    const AssetModel fallsThrough = withMetadata(QStringLiteral("falls.mov"),
                                                 {{"original_creation_date", "not a date"},
                                                  {"originalCreationDate", "   "},
                                                  {"creation_date", "2019-06-01T00:00:00Z"}});
    AssetModel imported = named(QStringLiteral("imported.mov"));
    imported.importedAt = QDateTime(QDate(2022, 1, 1), QTime(0, 0), Qt::UTC);
    const AssetModel nothingKnown = named(QStringLiteral("unknown.mov"));
    // A real file made now: its creation date is later than every other date here.
    const QString path = scratch.filePath(QStringLiteral("on-disk.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const AssetModel onDisk = listingAsset(path);
    // Two different metadata keys give the same instant, so the name has to break the tie. The B
    // asset is also passed in first, so input order cannot produce the expected result.
    const AssetModel sameDateB = withMetadata(QStringLiteral("same-b.mov"), {{"dateTaken", "2018-03-03T00:00:00Z"}});
    const AssetModel sameDateA = withMetadata(QStringLiteral("same-a.mov"), {{"capturedAt", "2018-03-03T00:00:00Z"}});

    // Oldest first, and an asset with no date at all goes before the dated ones: none, 2018, 2018,
    // 2019, 2020, 2022, now.
    EXPECT_EQ(names(byOrder({onDisk, imported, preferred, sameDateB, fallsThrough, nothingKnown, sameDateA},
                            AssetSortOrder::ingestion)),
              (QStringList{"unknown.mov", "same-a.mov", "same-b.mov", "falls.mov", "preferred.mov", "imported.mov",
                           "on-disk.mov"}));
}

TEST(AssetSortOrderTest, RawValuesAndMenuTexts)
{
    EXPECT_EQ(assetSortOrderFromRaw(QStringLiteral("timeline")), AssetSortOrder::timeline);
    // The raw lookup is case sensitive: "Starred" is the menu title, not a raw value, and gives no
    // order instead of a default.
    EXPECT_EQ(assetSortOrderFromRaw(QStringLiteral("Starred")), std::nullopt);
    QStringList titles;
    for (AssetSortOrder order : allAssetSortOrders()) {
        // Each raw value must lead back to its own order. The titles gathered here also fix the
        // sequence of allAssetSortOrders().
        EXPECT_EQ(assetSortOrderFromRaw(toRaw(order)), order);
        titles.append(title(order));
    }
    EXPECT_EQ(titles, (QStringList{"Starred", "Type", "Alphabetical", "Timeline", "Chronological"}));
    EXPECT_EQ(subtitle(AssetSortOrder::ingestion), QStringLiteral("Original media/file time"));
    EXPECT_EQ(iconName(AssetSortOrder::type), QStringLiteral("square.grid.2x2"));
}

} // namespace
} // namespace quorvel
