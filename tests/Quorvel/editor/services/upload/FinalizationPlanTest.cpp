/*
 * Checks how final file names are chosen before a file is moved. The plan builder reads the
 * workspace folders and gives every asset of one list a free name, while the coordinator wraps
 * such a builder and remembers the names it handed out between calls. The tests put small real
 * files into the workspace, describe the assets as records and compare the names by asset key. In
 * the coordinator tests the order of the calls matters, because an earlier reservation limits what
 * a later asset can get.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/FinalizationPlan.h"

#include "UploadTestSupport.h"

#include <stdexcept>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using testing::runTask;

class FinalizationPlanTest : public testing::UploadFixture {
protected:
    // No file is written at the path: a name follows from the record and the folder listing. The
    // new key on each call makes two records of one name two separate assets.
    AssetModel asset(AssetModelType type, const QString &path, const QString &name = {})
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = type;
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.humanReadableFileName = name;
        return AssetModel::make(fields);
    }
    // The path carries a prefix as a staged copy does, while the record's name does not. The
    // expected "take.mov" shows that the prefix must not get into the final name.
    AssetModel staged(const QString &name, AssetModelType type = AssetModelType::video)
    {
        return asset(type, stagingFolder() + QStringLiteral("/1234abcd-") + name, name);
    }
    // The single byte of content is irrelevant; the file is there so that its name shows up in the
    // folder listing.
    QString placeInWorkspace(const QString &subdir, const QString &name)
    {
        return testing::writeBytes(QDir(assetsFolder()).filePath(subdir + QLatin1Char('/') + name), QByteArrayLiteral("x"));
    }
    // The builder lists the folders when it runs, so files placed between two reservations can be
    // seen by the later one. It captures `this` and has to stay within the fixture's lifetime.
    FinalizationPlanCoordinator coordinator(bool caseSensitive = true)
    {
        return FinalizationPlanCoordinator([this, caseSensitive](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
            co_return Pipeline::buildFinalizationPlan(assets, project, caseSensitive);
        });
    }
};

TEST_F(FinalizationPlanTest, BuilderNamesEveryAssetFreeInItsKindFolder)
{
    placeInWorkspace(QStringLiteral("video"), QStringLiteral("clip.mp4"));
    placeInWorkspace(QStringLiteral("image"), QStringLiteral("logo.png"));
    const AssetModel first = staged(QStringLiteral("take.mov"));
    const AssetModel second = staged(QStringLiteral("take.mov"));
    // This record points at the logo.png already in the folder. A file does not collide with
    // itself, so it keeps the name and does not become "logo_1.png".
    const AssetModel own = asset(AssetModelType::image, QDir(assetsFolder()).filePath(QStringLiteral("image/logo.png")));
    const AssetModel caption = staged(QStringLiteral("words.srt"), AssetModelType::caption);
    const AssetModel clip = staged(QStringLiteral("clip.mp4"));

    const FinalizationPlan plan = Pipeline::buildFinalizationPlan({first, second, own, caption, clip}, project, true);

    // Names are given out in list order: the first take.mov gets the plain name and the second,
    // which finds it used, gets the suffix. The last asset meets clip.mp4 on disk instead and
    // becomes clip_1.mp4.
    EXPECT_EQ(plan.resolvedFileNamesByAssetKey.value(first.assetKey), QStringLiteral("take.mov"));
    EXPECT_EQ(plan.resolvedFileNamesByAssetKey.value(second.assetKey), QStringLiteral("take_1.mov"));
    EXPECT_EQ(plan.resolvedFileNamesByAssetKey.value(own.assetKey), QStringLiteral("logo.png"));
    EXPECT_EQ(plan.resolvedFileNamesByAssetKey.value(caption.assetKey), QStringLiteral("words.srt"));
    EXPECT_EQ(plan.resolvedFileNamesByAssetKey.value(clip.assetKey), QStringLiteral("clip_1.mp4"));
    // The inventory is what lies on disk, not the names chosen for the list.
    EXPECT_EQ(plan.existingNamesBySubdir.value(QStringLiteral("video")), QSet<QString>{QStringLiteral("clip.mp4")});
    // value() returns an empty set for an absent key too, so this holds whether the folder was
    // listed as empty or left out of the map.
    EXPECT_EQ(plan.existingNamesBySubdir.value(QStringLiteral("other")), QSet<QString>{});
    EXPECT_TRUE(plan.caseSensitive);
}

// The argument decides and not the volume the test runs on, so both outcomes can be checked on one
// machine. When the names do collide, the new one keeps its own spelling and gets a suffix:
// "Clip_1.MP4".
TEST_F(FinalizationPlanTest, LetterCaseCountsOnlyOnCaseSensitiveVolumes)
{
    placeInWorkspace(QStringLiteral("video"), QStringLiteral("clip.mp4"));
    const AssetModel upper = staged(QStringLiteral("Clip.MP4"));
    EXPECT_EQ(Pipeline::buildFinalizationPlan({upper}, project, false).resolvedFileNamesByAssetKey.value(upper.assetKey),
              QStringLiteral("Clip_1.MP4"));
    EXPECT_EQ(Pipeline::buildFinalizationPlan({upper}, project, true).resolvedFileNamesByAssetKey.value(upper.assetKey),
              QStringLiteral("Clip.MP4"));
}

TEST_F(FinalizationPlanTest, AnEmptyListReadsNothing)
{
    // A project id that nothing else has used, so a workspace folder found at the end could only
    // have been created by the builder.
    const QUuid untouched = QUuid::createUuid();
    const FinalizationPlan plan = Pipeline::buildFinalizationPlan({}, untouched, false);
    EXPECT_TRUE(plan.assets.isEmpty());
    EXPECT_TRUE(plan.existingNamesBySubdir.isEmpty());
    EXPECT_TRUE(plan.resolvedFileNamesByAssetKey.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(AppDataPaths::workspaceDirectory(untouched, AppDataPaths::applicationSupportDirectory())));
}

// The rule touches video assets whose name ends in .webm, in either letter case; the audio file
// and the .mp4 name come back unchanged. The extension is taken over in lower case, "Clip.MOV"
// giving "clip.mov". An original name that is itself .webm gives way to the source's .mkv, and
// without a source the .webm stays. A query such as "?sig=1" is not part of the name.
TEST_F(FinalizationPlanTest, AWebmVideoTakesTheExtensionOfItsImportedFile)
{
    struct Case {
        AssetModelType type;
        QString name;
        std::optional<QString> originalFileName;
        std::optional<QUrl> source;
        QString expected;
    };
    const Case cases[] = {
        {AssetModelType::video, QStringLiteral("clip.webm"), QStringLiteral("Clip.MOV"), {}, QStringLiteral("clip.mov")},
        {AssetModelType::video, QStringLiteral("clip.WEBM"), {}, QUrl::fromLocalFile(QStringLiteral("/in/take.mp4")), QStringLiteral("clip.mp4")},
        // A source that is no local file, such as a download's address, names its file too.
        {AssetModelType::video, QStringLiteral("clip.webm"), {}, QUrl(QStringLiteral("https://cdn.example/v/Take.MOV?sig=1")),
         QStringLiteral("clip.mov")},
        {AssetModelType::video, QStringLiteral("clip.webm"), QStringLiteral("clip.webm"), {}, QStringLiteral("clip.webm")},
        {AssetModelType::video, QStringLiteral("clip.webm"), QStringLiteral("clip.webm"), QUrl::fromLocalFile(QStringLiteral("/in/a.mkv")),
         QStringLiteral("clip.mkv")},
        {AssetModelType::audio, QStringLiteral("a.webm"), QStringLiteral("a.wav"), {}, QStringLiteral("a.webm")},
        {AssetModelType::video, QStringLiteral("clip.mp4"), QStringLiteral("clip.mov"), {}, QStringLiteral("clip.mp4")},
    };
    for (const Case &c : cases) {
        // The file's own path has no extension, so an expected extension can only come from the
        // name, the original name or the source.
        AssetModel subject = asset(c.type, QStringLiteral("/staging/x"));
        subject.originalFileName = c.originalFileName;
        subject.sourceURL = c.source;
        EXPECT_EQ(Pipeline::restoringOriginalVideoExtension(c.name, subject), c.expected) << c.name.toStdString();
    }
}

TEST_F(FinalizationPlanTest, PreferredNameFallsBackToTheDisplayName)
{
    const AssetModel outside = asset(AssetModelType::image, stagingFolder() + QStringLiteral("/abc-photo.png"));
    AssetModel unnamed = outside;
    // Cleared on the copy, so the name is empty here whatever make() put into it.
    unnamed.humanReadableFileName.clear();
    EXPECT_EQ(Pipeline::preferredFileName(unnamed), unnamed.displayFileName());
    const AssetModel inside = asset(AssetModelType::image, QDir(assetsFolder()).filePath(QStringLiteral("image/mine.png")),
                                    QStringLiteral("other.png"));
    // For a file already in the workspace the name on disk wins over the record's readable name.
    EXPECT_EQ(Pipeline::preferredFileName(inside), QStringLiteral("mine.png"));
}

TEST_F(FinalizationPlanTest, AnAssetKeepsItsFirstReservedNameUntilInvalidated)
{
    FinalizationPlanCoordinator plans = coordinator();
    const AssetModel clip = staged(QStringLiteral("clip.mp4"));
    const AssetModel other = staged(QStringLiteral("clip.mp4"));

    EXPECT_EQ(runTask(plans.reservePlan({clip})).resolvedFileNamesByAssetKey.value(clip.assetKey), QStringLiteral("clip.mp4"));
    // A file appearing at the reserved name does not change the reservation.
    placeInWorkspace(QStringLiteral("video"), QStringLiteral("clip.mp4"));
    EXPECT_EQ(runTask(plans.reservePlan({clip})).resolvedFileNamesByAssetKey.value(clip.assetKey), QStringLiteral("clip.mp4"));
    EXPECT_EQ(runTask(plans.reservePlan({other})).resolvedFileNamesByAssetKey.value(other.assetKey), QStringLiteral("clip_1.mp4"));

    // Drops the reservation of this one asset; the clip_1.mp4 held by the other stays in force.
    plans.invalidateReservedFileName(clip.assetKey);
    // clip.mp4 now exists on disk and clip_1.mp4 is reserved, so the next free name is clip_2.mp4.
    // Had the reservation been kept, the answer would still be clip.mp4.
    EXPECT_EQ(runTask(plans.reservePlan({clip})).resolvedFileNamesByAssetKey.value(clip.assetKey), QStringLiteral("clip_2.mp4"));
}

TEST_F(FinalizationPlanTest, AnAssetsOwnFileNeverBlocksItsNameButStaysReservedForOthers)
{
    placeInWorkspace(QStringLiteral("image"), QStringLiteral("logo.png"));
    // Letter case is ignored here, so "LOGO.png" collides with the reserved "logo.png" and has to
    // move on to "LOGO_1.png".
    FinalizationPlanCoordinator plans = coordinator(false);
    const AssetModel own = asset(AssetModelType::image, QDir(assetsFolder()).filePath(QStringLiteral("image/logo.png")));
    const AssetModel later = staged(QStringLiteral("LOGO.png"), AssetModelType::image);
    EXPECT_EQ(runTask(plans.reservePlan({own})).resolvedFileNamesByAssetKey.value(own.assetKey), QStringLiteral("logo.png"));
    EXPECT_EQ(runTask(plans.reservePlan({later})).resolvedFileNamesByAssetKey.value(later.assetKey), QStringLiteral("LOGO_1.png"));
}

TEST_F(FinalizationPlanTest, AFailingBuildReservesNothing)
{
    bool fail = true;
    // Captures by reference so that the test can switch `fail` between calls; the flag is declared
    // first and outlives the coordinator.
    FinalizationPlanCoordinator plans([&](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
        // The co_return below makes this a coroutine, so the exception is stored in the task and
        // comes out where the task is awaited, not where the builder is called.
        if (fail)
            throw std::runtime_error("listing failed");
        co_return Pipeline::buildFinalizationPlan(assets, project, true);
    });
    const AssetModel first = staged(QStringLiteral("clip.mp4"));
    const AssetModel second = staged(QStringLiteral("clip.mp4"));
    EXPECT_THROW(runTask(plans.reservePlan({first})), std::runtime_error);
    fail = false;
    // The second asset asks first after the failure. If the failed call had left clip.mp4 reserved
    // for the first asset, this would give clip_1.mp4.
    EXPECT_EQ(runTask(plans.reservePlan({second})).resolvedFileNamesByAssetKey.value(second.assetKey), QStringLiteral("clip.mp4"));
    EXPECT_EQ(runTask(plans.reservePlan({first})).resolvedFileNamesByAssetKey.value(first.assetKey), QStringLiteral("clip_1.mp4"));
}

} // namespace
} // namespace quorvel
