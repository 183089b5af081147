/*
 * Runs the photo library service against a library that is just a folder: a JSON index beside the
 * original files. The fixture grants access through a user default and points the data root at a
 * scratch folder, so exports land in a project folder of the test's own. Tests usually build
 * entries with item(), write and read the index with publish(), then export the assets and inspect
 * the returned URLs, the files on disk or the error thrown. A subclass of the library holds its
 * writes back, which makes the number of parallel writes and their order of completion
 * controllable.
 */
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::runTask;
namespace Photos = UserPhotoLibraryService;

namespace {

// A photo library folder of the test's own, with the access setting granted, and a data root in
// which the projects' export folders are made.
class PhotoLibraryFixture : public ::testing::Test {
protected:
    // Both the environment variable and the user default belong to the whole process, so they are
    // set before each test and undone after it. The data root has to be redirected before any
    // export folder is worked out.
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("authorized"));
    }
    void TearDown() override
    {
        // Also covers tests that changed the setting to something else, so that a denied access
        // does not leak into the next test.
        UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    // An item whose one resource is a file of the library named `name` (none without a name).
    QJsonObject item(const QString &id, const QString &mediaType, const std::optional<QString> &name,
                     const QString &resourceType = QStringLiteral("photo"))
    {
        QJsonObject entry{{QStringLiteral("localIdentifier"), id}, {QStringLiteral("mediaType"), mediaType}};
        // Without a name the entry gets no resources at all, which is how a test makes an asset
        // that cannot be exported.
        if (name) {
            // The folder is the first character of the identifier, because identifiers such as
            // A/L0/001 contain slashes. Two items with the same first character and the same name
            // would overwrite each other's file.
            const QString file = QStringLiteral("originals/") + id.left(1) + QLatin1Char('/') + *name;
            // The bytes carry the identifier, so a test can tell which item an exported file came
            // from.
            writeFile(libraryFolder.filePath(file), (id + QStringLiteral(" data")).toUtf8());
            entry.insert(QStringLiteral("resources"),
                         QJsonArray{QJsonObject{{QStringLiteral("type"), resourceType},
                                                {QStringLiteral("originalFilename"), *name},
                                                {QStringLiteral("file"), file}}});
        }
        return entry;
    }
    // Replaces the whole index, so items of an earlier call are gone from the library. It reads
    // the assets back from the library directly, not through the service, and includes hidden
    // ones.
    QList<PhotoAsset> publish(const QJsonArray &items)
    {
        writeFile(libraryFolder.filePath(PhotoLibrary::indexFileName),
                  QJsonDocument(QJsonObject{{QStringLiteral("assets"), items}}).toJson());
        return folderLibrary().fetchAssets(PhotoFetchOptions{.includeHiddenAssets = true});
    }
    // Exports take a shared handle to the library, while fetches take it by value. Both open the
    // same folder, so they see the index last written.
    std::shared_ptr<PhotoLibrary> libraryHandle() { return std::make_shared<PhotoLibrary>(libraryFolder.path()); }
    PhotoLibrary folderLibrary() { return PhotoLibrary(libraryFolder.path()); }
    // A failed ASSERT leaves only this function, and the calling test goes on. The file is closed
    // on return, so its bytes are on disk before anyone reads them.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Worked out on each call and not kept in a field, because fields are built before SetUp
    // redirects the data root.
    QString exportFolder() const { return AppDataPaths::projectsDirectory(projectID) + QStringLiteral("/PhotoLibrary"); }
    static QStringList names(const QList<QUrl> &urls)
    {
        QStringList result;
        for (const QUrl &url : urls)
            result.append(QFileInfo(url.toLocalFile()).fileName());
        return result;
    }

    quorvel::testing::ScratchDir libraryFolder;
    // A new project for each test, so no export folder is shared between tests.
    const QString projectID = uuidText(QUuid::createUuid());

private:
    quorvel::testing::ScratchDir m_dataHome;
    QByteArray m_savedDataHome;
};

// The folder-backed library with its writes held until the test lets each one go.
class HeldWritesLibrary : public PhotoLibrary {
public:
    using PhotoLibrary::PhotoLibrary;
    // Notes the start, then waits until the test resumes the matching release, and only then lets
    // the base class write the file. The parameters are taken by value because the coroutine still
    // needs them after it was suspended.
    QCoro::Task<> writeResource(PhotoAssetResource resource, QString destination) const override
    {
        started.append(resource.originalFilename);
        OneShot<> release;
        // The copy in the list and the local one stand for the same release: resuming the first
        // wakes the wait on the second.
        releases.push_back(release);
        co_await release.wait();
        QCoro::Task<> writing = PhotoLibrary::writeResource(resource, destination);
        co_await std::move(writing);
    }
    // Both lists grow together, so releases[i] belongs to the write named by started[i]. They are
    // mutable because the overridden method is const.
    mutable QStringList started;
    mutable std::vector<OneShot<>> releases;
};

TEST_F(PhotoLibraryFixture, NamesAreMadeFreeAgainstTheFolderAndEachOtherAndComeBackInTheCallersOrder)
{
    // Takes the name IMG_0002.HEIC before the export begins, so the third item has to move to
    // another one.
    writeFile(exportFolder() + QStringLiteral("/IMG_0002.HEIC"), "older");
    const QList<PhotoAsset> items = publish({item(QStringLiteral("A/L0/001"), QStringLiteral("image"), QStringLiteral("IMG_0001.HEIC")),
                                             item(QStringLiteral("B/L0/001"), QStringLiteral("image"), QStringLiteral("img_0001.heic")),
                                             item(QStringLiteral("C/L0/001"), QStringLiteral("image"), QStringLiteral("IMG_0002.HEIC")),
                                             item(QStringLiteral("D/L0/001"), QStringLiteral("video"), QStringLiteral("clip"),
                                                  QStringLiteral("video"))});
    ASSERT_EQ(items.size(), 4);
    QList<double> progress;
    const QList<QUrl> files = runTask(Photos::exportAssets(items, projectID, [&](double value) { progress.append(value); },
                                                           libraryHandle()));
    // The second name differs from the first only in case and still counts as taken, so it gets -1
    // before its extension. The third gives way to the file already in the folder. A name without
    // an extension is left as it is.
    EXPECT_EQ(names(files), (QStringList{QStringLiteral("IMG_0001.HEIC"), QStringLiteral("img_0001-1.heic"),
                                         QStringLiteral("IMG_0002-1.HEIC"), QStringLiteral("clip")}));
    // One report for each finished file, counted and not tied to which file it was. Quarters are
    // exact in binary, so the values can be compared for equality.
    EXPECT_EQ(progress, (QList<double>{0.25, 0.5, 0.75, 1.0}));
    QFile written(files[2].toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Proves that the URL leads to the new copy under its changed name and not to the older file.
    EXPECT_EQ(written.readAll(), QByteArrayLiteral("C/L0/001 data"));
    EXPECT_TRUE(files[0].toLocalFile().startsWith(exportFolder()));

    // Without a resource the identifier names the file.
    PhotoAsset bare;
    bare.localIdentifier = QStringLiteral("E/L0/001");
    bare.mediaType = PhotoMediaType::video;
    // Slashes in the identifier become underscores, so the name stays a single path component. A
    // video gets a .mov extension, while audio falls back to a plain prefix and no extension.
    EXPECT_EQ(Photos::exportFileName(bare), QStringLiteral("video_E_L0_001.mov"));
    bare.mediaType = PhotoMediaType::audio;
    EXPECT_EQ(Photos::exportFileName(bare), QStringLiteral("asset_E_L0_001"));
}

TEST_F(PhotoLibraryFixture, AtMostFourWritesRunAtOnceAndTheResultKeepsTheCallersOrder)
{
    QJsonArray entries;
    for (const QString &name : {QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), QStringLiteral("3.jpg"), QStringLiteral("4.jpg"),
                                QStringLiteral("5.jpg")})
        entries.append(item(name.left(1) + QStringLiteral("/L0"), QStringLiteral("image"), name));
    const QList<PhotoAsset> items = publish(entries);
    // The test keeps its own handle to the library, since it needs the lists of started writes
    // while the export is running.
    const auto held = std::make_shared<HeldWritesLibrary>(libraryFolder.path());
    QCoro::Task<QList<QUrl>> exporting = Photos::exportAssets(items, projectID, {}, held);
    // With all four writes held, the export cannot finish. Waiting for the count alone would not
    // show a fifth start that comes a little later, hence the second wait.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return held->started.size() == 4; }));
    ASSERT_TRUE(quorvel::testing::backgroundWorkSettled()); // a fifth start on its way has come
    EXPECT_EQ(held->started, (QStringList{QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), QStringLiteral("3.jpg"),
                                          QStringLiteral("4.jpg")}));
    // The writes end in reverse order; the fifth starts as soon as one of them ended.
    held->releases[3].resume();
    // Must be reached before the loop below, because releases[4] does not exist until the fifth
    // write has started.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return held->started.size() == 5; }));
    for (int i : {4, 2, 1, 0})
        held->releases[i].resume();
    // Writes were released in the order 4, 5, 3, 2, 1, yet the URLs come back in the order of the
    // items passed in.
    EXPECT_EQ(names(runTask(std::move(exporting))),
              (QStringList{QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), QStringLiteral("3.jpg"), QStringLiteral("4.jpg"),
                           QStringLiteral("5.jpg")}));
}

TEST_F(PhotoLibraryFixture, TheThirdOfFiveFailingEndsTheExportWithItsErrorAndKeepsTheFilesWritten)
{
    const QList<PhotoAsset> items = publish({item(QStringLiteral("A"), QStringLiteral("image"), QStringLiteral("a.jpg")),
                                             item(QStringLiteral("B"), QStringLiteral("image"), QStringLiteral("b.jpg")),
                                             item(QStringLiteral("C/L0/001"), QStringLiteral("video"), std::nullopt),
                                             item(QStringLiteral("D"), QStringLiteral("image"), QStringLiteral("d.jpg")),
                                             item(QStringLiteral("E"), QStringLiteral("image"), QStringLiteral("e.jpg"))});
    // taskError runs the task to its end and hands back the error of the given type that it threw,
    // or nothing.
    const auto failure = quorvel::testing::taskError<Photos::ServiceError>(Photos::exportAssets(items, projectID, {}, libraryHandle()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), Photos::ServiceError::Case::missingAssetResources);
    EXPECT_EQ(failure->description(), QStringLiteral("No exportable resources found for asset C/L0/001."));
    EXPECT_TRUE(QFileInfo::exists(exportFolder() + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(exportFolder() + QStringLiteral("/b.jpg")));
    // The fifth item needs a free place among the four parallel writes, so it would have to start
    // late. Nothing is checked about d.jpg: as the fourth item it may already be under way when
    // the third fails.
    EXPECT_FALSE(QFileInfo::exists(exportFolder() + QStringLiteral("/e.jpg"))) << "nothing starts after the failure";
    EXPECT_EQ(Photos::ServiceError::assetWriteFailed(QStringLiteral("unknown"), QStringLiteral("Incomplete Photos export result.")).description(),
              QStringLiteral("Failed to export asset unknown: Incomplete Photos export result."));
}

TEST_F(PhotoLibraryFixture, WithoutAccessNothingIsReadOrWritten)
{
    // The index has to be published first, while access is still granted; the setting is withdrawn
    // only afterwards.
    const QList<PhotoAsset> items = publish({item(QStringLiteral("A"), QStringLiteral("image"), QStringLiteral("a.jpg"))});
    UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("denied"));
    const auto failure = quorvel::testing::taskError<Photos::ServiceError>(Photos::exportAssets(items, projectID, {}, libraryHandle()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(), QStringLiteral("Photos access is not authorized (status: 2)."));
    // Access is checked before the folder is made, so a refused export leaves no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(exportFolder()));
    // A missing setting is a state of its own, not the same as a denial, but it blocks fetching
    // just as well. The fetch throws directly instead of through a task.
    UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
    EXPECT_EQ(Photos::authorizationStatus(), PhotoAuthorizationStatus::notDetermined);
    EXPECT_THROW(Photos::fetchAssets({}, folderLibrary()), Photos::ServiceError);
}

TEST_F(PhotoLibraryFixture, LinksAreNeverFollowedOnEitherSide)
{
    quorvel::testing::ScratchDir outside;
    writeFile(outside.filePath(QStringLiteral("secret.jpg")), "secret");
    QFile::link(outside.filePath(QStringLiteral("secret.jpg")), libraryFolder.filePath(QStringLiteral("linked.jpg")));
    // Written out by hand, because item() would create a real file in the library where this needs
    // a link.
    QJsonObject linked{{QStringLiteral("localIdentifier"), QStringLiteral("L")}, {QStringLiteral("mediaType"), QStringLiteral("image")},
                       {QStringLiteral("resources"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("photo")},
                                                                            {QStringLiteral("originalFilename"), QStringLiteral("x.jpg")},
                                                                            {QStringLiteral("file"), QStringLiteral("linked.jpg")}}}}};
    QJsonObject escaping = linked;
    // The second entry tries to leave the folder in both directions: its name climbs out of the
    // export folder and its file path climbs out of the library.
    escaping[QStringLiteral("localIdentifier")] = QStringLiteral("U");
    escaping[QStringLiteral("resources")] = QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("photo")},
                                                                   {QStringLiteral("originalFilename"), QStringLiteral("../../y.jpg")},
                                                                   {QStringLiteral("file"), QStringLiteral("../secret.jpg")}}};
    const QList<PhotoAsset> items = publish({linked, escaping});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(Photos::exportFileName(items[1]), QStringLiteral(".._.._y.jpg")) << "a name never leaves its folder";
    // Exported one at a time, since the first failure ends an export and would hide what happens
    // to the other asset.
    for (const PhotoAsset &asset : items) {
        const auto failure = quorvel::testing::taskError<Photos::ServiceError>(
            Photos::exportAssets({asset}, projectID, {}, libraryHandle()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), Photos::ServiceError::Case::assetWriteFailed);
    }
    // Neither a finished file nor a partial one may stay behind after the failed writes.
    EXPECT_TRUE(QDir(exportFolder()).entryList(QDir::Files).isEmpty());

    // A link planted where the export folder goes is replaced by a real folder.
    QDir(exportFolder()).removeRecursively();
    QFile::link(outside.path(), exportFolder());
    const QList<PhotoAsset> plain = publish({item(QStringLiteral("P"), QStringLiteral("image"), QStringLiteral("p.jpg"))});
    runTask(Photos::exportAssets(plain, projectID, {}, libraryHandle()));
    EXPECT_FALSE(QFileInfo(exportFolder()).isSymLink());
    // Had the link been followed, p.jpg would have ended up in the outside folder.
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("p.jpg"))));
}

TEST_F(PhotoLibraryFixture, QueriesKeepWhatTheyAskForInCreationOrder)
{
    // Creation dates run O, N, H on the first three days of January, so each expected order can be
    // read from them.
    QJsonObject hidden = item(QStringLiteral("H"), QStringLiteral("image"), QStringLiteral("hidden.jpg"));
    hidden.insert(QStringLiteral("isHidden"), true);
    hidden.insert(QStringLiteral("creationDate"), QStringLiteral("2024-01-03T00:00:00Z"));
    QJsonObject older = item(QStringLiteral("O"), QStringLiteral("video"), QStringLiteral("xAbCx.mov"), QStringLiteral("video"));
    older.insert(QStringLiteral("creationDate"), QStringLiteral("2024-01-01T00:00:00Z"));
    older.insert(QStringLiteral("isFavorite"), true);
    QJsonObject newer = item(QStringLiteral("N"), QStringLiteral("image"), QStringLiteral("newer.jpg"));
    newer.insert(QStringLiteral("creationDate"), QStringLiteral("2024-01-02T00:00:00Z"));
    // Written directly, because publish() stores only assets and this index also needs an album.
    // The album lists its members by identifier.
    writeFile(libraryFolder.filePath(PhotoLibrary::indexFileName),
              QJsonDocument(QJsonObject{{QStringLiteral("assets"), QJsonArray{hidden, newer, older}},
                                        {QStringLiteral("albums"), QJsonArray{QJsonObject{
                                                                       {QStringLiteral("localIdentifier"), QStringLiteral("album")},
                                                                       {QStringLiteral("assets"), QJsonArray{QStringLiteral("N")}}}}}})
                  .toJson());
    const auto ids = [this](const Photos::Query &query) {
        QStringList result;
        for (const PhotoAsset &asset : Photos::fetchAssets(query, folderLibrary()))
            result.append(asset.localIdentifier);
        return result;
    };
    struct Case {
        const char *name;
        Photos::Query query;
        QStringList expected;
    };
    Photos::Query ascending;
    ascending.sortByCreationDateAscending = true;
    Photos::Query withHidden = ascending;
    withHidden.includeHidden = true;
    Photos::Query videos;
    videos.mediaTypes = {PhotoMediaType::video};
    Photos::Query named;
    // Matches xAbCx.mov, so the text may stand anywhere in the name and in any case.
    named.filenameContains = QStringLiteral("ABC");
    Photos::Query favourites;
    favourites.isFavorite = true;
    Photos::Query inAlbum;
    inAlbum.albumLocalIdentifier = QStringLiteral("album");
    Photos::Query noAlbum;
    // An unknown album must give an empty result and not fall back to the whole library.
    noAlbum.albumLocalIdentifier = QStringLiteral("missing");
    const QList<Case> cases{
        {"newest first by default, hidden left out", {}, {QStringLiteral("N"), QStringLiteral("O")}},
        {"oldest first", ascending, {QStringLiteral("O"), QStringLiteral("N")}},
        {"hidden included", withHidden, {QStringLiteral("O"), QStringLiteral("N"), QStringLiteral("H")}},
        {"media types", videos, {QStringLiteral("O")}},
        {"file name ignoring case", named, {QStringLiteral("O")}},
        {"favourites", favourites, {QStringLiteral("O")}},
        {"an album", inAlbum, {QStringLiteral("N")}},
        {"an album that does not exist", noAlbum, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.query), c.expected);
    }
    // An explicit false has to reach both fields of the fetch options, the one that includes
    // hidden assets and the one that filters on them.
    Photos::Query noHidden;
    noHidden.includeHidden = false;
    const PhotoFetchOptions options = Photos::makeFetchOptions(noHidden);
    EXPECT_FALSE(options.includeHiddenAssets);
    EXPECT_EQ(options.hidden, false);
    EXPECT_FALSE(Photos::makeFetchOptions({}).hidden);
}

} // namespace
