/*
 * Checks which file URLs come out of dropped folders, single files, mixed drops and open dialogs,
 * and how an asset record is put together from a pipeline's answers. The collection tests create
 * empty files in a scratch folder, so their results rest on names and places in the tree, not on
 * content. The record test needs no files: a scripted pipeline returns preset values and counts
 * its probes, and the assertions show which values the builder kept, replaced or filled in.
 */
#include "Quorvel/editor/services/dropped-files/DroppedFileCollection.h"

#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMimeData>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::runTask;

class DroppedFileCollectionTest : public ::testing::Test {
protected:
    // Creates an empty file with any parent folders it needs and returns the full path, so a call
    // can sit inside a table row. A failed open is reported with EXPECT_TRUE because ASSERT_TRUE
    // cannot be used in a function that returns a value.
    QString put(const QString &relative)
    {
        const QString path = scratch.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Sorted last path parts make the comparison independent of the order in which a folder is
    // walked, but they also hide which folder a file came from.
    static QStringList fileNames(const QList<QUrl> &urls)
    {
        QStringList names;
        for (const QUrl &url : urls)
            names.append(url.fileName());
        names.sort();
        return names;
    }
    testing::ScratchDir scratch;
};

TEST_F(DroppedFileCollectionTest, FoldersGiveTheirSupportedFiles)
{
    put(QStringLiteral("drop/clip.mp4"));
    put(QStringLiteral("drop/notes.txt"));
    put(QStringLiteral("drop/.hidden.mov"));
    put(QStringLiteral("drop/sub/song.mp3"));
    // The extension is a supported one, yet the name is not expected below: a folder named like an
    // application bundle is not searched.
    put(QStringLiteral("drop/Tool.app/Contents/Resources/intro.mov"));
    const QString outside = put(QStringLiteral("secret.png"));
    // The link lies in the dropped folder while its target lies outside it, so an entry for
    // link.png would mean that a drop can reach beyond itself.
    ASSERT_TRUE(QFile::link(outside, scratch.filePath(QStringLiteral("drop/link.png"))));
    const auto found = DroppedFileCollection::collectSupportedFileURLs(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("drop"))));
    EXPECT_EQ(fileNames(found), (QStringList{"clip.mp4", "song.mp3"}));

    struct Case {
        const char *name;
        QString file;
        QStringList expected;
    };
    // The put calls run while the table is being built, so those files exist before the loop
    // starts. The missing file has a supported extension and still gives an empty list.
    const Case singles[] = {
        {"text", put(QStringLiteral("notes.txt")), {}},
        {"webp", put(QStringLiteral("photo.webp")), {"photo.webp"}},
        {"gif", put(QStringLiteral("anim.gif")), {"anim.gif"}},
        {"missing", scratch.filePath(QStringLiteral("nothing.mp4")), {}},
    };
    for (const Case &c : singles) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNames(DroppedFileCollection::collectSupportedFileURLs(QUrl::fromLocalFile(c.file))), c.expected);
    }
}

TEST_F(DroppedFileCollectionTest, DeepTreesLoopsAndHugeFoldersAreCollectedWhole)
{
    put(QStringLiteral("tree/a/b/c/deep.mov"));
    put(QStringLiteral("tree/a/.secret.mp4"));
    // The file's own name is not hidden here, only its folder's, so this covers hidden folders
    // apart from hidden files.
    put(QStringLiteral("tree/.cache/inside.mp4"));
    put(QStringLiteral("tree/top.jpg"));
    // A link back to the tree's root: following it would walk forever.
    ASSERT_TRUE(QFile::link(scratch.filePath(QStringLiteral("tree")), scratch.filePath(QStringLiteral("tree/a/b/loop"))));
    const QUrl tree = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("tree")));
    EXPECT_EQ(fileNames(DroppedFileCollection::collectSupportedFileURLs(tree)), (QStringList{"deep.mov", "top.jpg"}));

    // A folder of a few thousand clips (a card's worth of photos) gives every one of them.
    const QString huge = scratch.filePath(QStringLiteral("huge"));
    constexpr int clipCount = 2025;
    // The number keeps each name unique and its remainder picks one of seven folders: clip 9 goes
    // to huge/2/clip9.mp4. The total is therefore a sum over subfolders.
    for (int i = 0; i < clipCount; ++i)
        put(QStringLiteral("huge/%1/clip%2.mp4").arg(i % 7).arg(i));
    EXPECT_EQ(DroppedFileCollection::collectSupportedFileURLs(QUrl::fromLocalFile(huge)).size(), clipCount);

    // A drop of that folder and a file after it keeps both.
    const QString clip = put(QStringLiteral("after.mov"));
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(huge), QUrl::fromLocalFile(clip)});
    const auto dropped = DroppedFileCollection::collectSupportedFileURLsFromDrop(drop, QStringLiteral("AssetsView"));
    EXPECT_EQ(dropped.size(), clipCount + 1);
    EXPECT_TRUE(dropped.contains(QUrl::fromLocalFile(clip)));
}

TEST_F(DroppedFileCollectionTest, DropsAndOpenDialogs)
{
    const QString clip = put(QStringLiteral("clip.mov"));
    put(QStringLiteral("folder/a.png"));
    QMimeData drop;
    // The web address ends in .mp4 but yields nothing, while the folder is replaced by the file
    // inside it.
    drop.setUrls({QUrl::fromLocalFile(clip), QUrl(QStringLiteral("https://example.com/x.mp4")),
                  QUrl::fromLocalFile(scratch.filePath(QStringLiteral("folder")))});
    EXPECT_EQ(fileNames(DroppedFileCollection::collectSupportedFileURLsFromDrop(drop, QStringLiteral("AssetsView"))),
              (QStringList{"a.png", "clip.mov"}));
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_TRUE(DroppedFileCollection::collectSupportedFileURLsFromDrop(text, QStringLiteral("ChatContentView")).isEmpty());

    QList<QUrl> handled;
    bool called = false;
    const auto handler = [&](QList<QUrl> urls) {
        called = true;
        handled = urls;
    };
    // A false first argument means the handler is not called at all, rather than called with an
    // empty list.
    DroppedFileCollection::handleSelectedURL(false, QUrl::fromLocalFile(clip), handler);
    EXPECT_FALSE(called);
    DroppedFileCollection::handleSelectedURL(true, QUrl::fromLocalFile(scratch.filePath(QStringLiteral("folder"))), handler);
    EXPECT_EQ(fileNames(handled), QStringList{"a.png"});
    // A list of chosen files reaches the handler unchanged and in order: notes.txt stays in it
    // although this test never creates it and its extension is refused elsewhere.
    const QList<QUrl> chosen{QUrl::fromLocalFile(clip), QUrl::fromLocalFile(scratch.filePath(QStringLiteral("notes.txt")))};
    DroppedFileCollection::handleSelectedURLs(true, chosen, handler);
    EXPECT_EQ(handled, chosen);
    EXPECT_EQ(DroppedFileCollection::allowedContentTypeFilters().size(), 3);
}

// The ingest pipeline stands in with fixed answers: what matters is how the builder combines them.
class ScriptedPipeline : public AssetIngestionPipeline {
public:
    AssetModel built;
    StickerProbe probe;
    int probes = 0;

    QCoro::Task<AssetModel> buildAssetModel(QUrl source, QUrl, AssetModelType type, AssetModel::ImportMethod, bool) override
    {
        // Works on a copy, so the preset survives for the next call, and takes the address and
        // type from the arguments so that the test sees what the builder passed.
        AssetModel record = built;
        record.fileURL = source;
        record.type = type;
        co_return record;
    }
    QCoro::Task<StickerProbe> probeAnimatedSticker(QUrl) override
    {
        ++probes;
        co_return probe;
    }
};

TEST(WorkspaceAssetRecordBuilderTest, StickersAreMeasuredAndNamesSettled)
{
    ScriptedPipeline pipeline;
    pipeline.built.assetKey = QUuid::createUuid();
    pipeline.built.duration = 4;
    pipeline.built.intrinsicWidth = 10;
    // These values differ from the built ones so that the result shows its source: the width
    // becomes 320 instead of 10, and the duration becomes 0, neither the built 4 nor the probe's
    // 2.5.
    pipeline.probe = {false, 320, std::nullopt, 2.5};
    const QUrl sticker = QUrl::fromLocalFile(QStringLiteral("/w/assets/sticker/still.webp"));
    const AssetModel still = runTask(makeWorkspaceAssetModel(pipeline, sticker, AssetModelType::sticker, std::nullopt,
                                                             AssetModel::ImportMethod::workspace));
    EXPECT_EQ(still.duration, 0);
    EXPECT_EQ(still.intrinsicWidth, 320);
    EXPECT_EQ(still.originalFileName, QStringLiteral("still.webp"));
    EXPECT_EQ(still.importMethod, AssetModel::ImportMethod::workspace);
    EXPECT_TRUE(still.importedAt);

    const AssetModel png = runTask(makeWorkspaceAssetModel(pipeline, QUrl::fromLocalFile(QStringLiteral("/w/assets/sticker/s.png")),
                                                           AssetModelType::sticker, QStringLiteral("Original.png"),
                                                           AssetModel::ImportMethod::workspace));
    // Still one probe, the one for the .webp: a .png sticker is not probed and keeps the built
    // duration of 4. The name passed in wins over s.png.
    EXPECT_EQ(pipeline.probes, 1);
    EXPECT_EQ(png.duration, 4);
    EXPECT_EQ(png.humanReadableFileName, QStringLiteral("Original.png"));
}

} // namespace
} // namespace quorvel
