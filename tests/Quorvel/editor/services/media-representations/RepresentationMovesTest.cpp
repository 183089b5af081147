/*
 * Checks how files are moved inside a root folder, how recorded moves are undone, and which
 * relative asset paths are accepted. The move tests build a small tree on disk, call the service,
 * then read the disk again, so a refusal counts only if the files are also still in place. Moves
 * that should be reversible go through a journal, which the rollback later replays against the
 * same root. Steps within a test build on each other: files left by one step are the input or the
 * obstacle of the next.
 */
#include "tests/Quorvel/editor/services/media-representations/RepresentationTestSupport.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "tests/testkit/FileContents.h"

namespace quorvel {
namespace {

namespace Service = VideoRepresentationService;

// The root is a plain folder under the scratch directory, not the fixture's project workspace,
// because the service calls here take the root as an argument. Being one level down, it leaves
// room for siblings such as private.txt that are on the same disk but outside the root.
class RepresentationMovesTest : public testing::RepresentationFixture {
protected:
    QString root() const { return scratch.filePath(QStringLiteral("ws")); }
    // Creates the missing parent folders, the root included, before writing, and returns the full
    // path so that the call can stand directly as a move's origin. at() only builds the path and
    // touches nothing.
    QString file(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        return testing::writeBytes(path, bytes);
    }
    QString at(const QString &relative) const { return root() + u'/' + relative; }
};

TEST_F(RepresentationMovesTest, MovesNeverReplaceAnything)
{
    const QString outside = testing::writeBytes(scratch.filePath(QStringLiteral("private.txt")), "private");

    // Into folders that do not exist yet.
    EXPECT_TRUE(Service::moveWithoutReplacing(file(QStringLiteral("a.mov"), "a"), at(QStringLiteral("x/y/a.mov")), root()));
    EXPECT_EQ(testing::fileBytes(at(QStringLiteral("x/y/a.mov"))), "a");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("a.mov"))));

    // Equal standardized paths: nothing happens.
    EXPECT_FALSE(Service::moveWithoutReplacing(at(QStringLiteral("x/y/a.mov")), at(QStringLiteral("x/./y/a.mov")), root()));

    // A file, a link or a folder at the destination stays; the moved file stays where it was.
    file(QStringLiteral("old.mov"), "old");
    // The link can be made only because the root already exists from the earlier file() calls;
    // QFile::link creates no parent folders.
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("link.mov"))));
    file(QStringLiteral("web_764.mp4/keep.txt"), "keep");
    const struct {
        const char *name;
        const char *destination;
    } cases[] = {{"file", "old.mov"}, {"link", "link.mov"}, {"folder", "web_764.mp4"}};
    // Written once and used by every case: each refusal has to leave it in place with its content,
    // or the next case would have nothing to move.
    const QString moving = file(QStringLiteral("new.mov"), "new");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = testing::errorOf<FileSystemError>(
            [&] { Service::moveWithoutReplacing(moving, at(QString::fromUtf8(c.destination)), root()); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), FileSystemError::Kind::itemExists);
        EXPECT_EQ(testing::fileBytes(moving), "new");
    }
    EXPECT_EQ(testing::fileBytes(at(QStringLiteral("old.mov"))), "old");
    // Two checks are needed for the link. It must still be a link, so it was not replaced, and its
    // target must still read "private", so nothing was written through it.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("link.mov"))).isSymLink());
    EXPECT_EQ(testing::fileBytes(outside), "private");
    EXPECT_EQ(testing::fileBytes(at(QStringLiteral("web_764.mp4/keep.txt"))), "keep");
}

TEST_F(RepresentationMovesTest, PathsLeavingTheRootAreRefused)
{
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString outsideFile = testing::writeBytes(elsewhere + QStringLiteral("/movie.mov"), "outside");
    // The root is made by hand here because the link below is created before any file() call would
    // have made it.
    QDir().mkpath(root());
    ASSERT_TRUE(QFile::link(elsewhere, at(QStringLiteral("linked"))));

    // The second origin looks inside when read as text, ws/linked/movie.mov, but resolves to
    // elsewhere/movie.mov. The third destination, ws/../d.mov, standardizes to a sibling of ws.
    // Building the table also writes d.mov, which a later step moves.
    const struct {
        const char *name;
        QString from;
        QString to;
    } cases[] = {
        {"origin outside", outsideFile, at(QStringLiteral("in.mov"))},
        {"origin in a folder reached through a link out", at(QStringLiteral("linked/movie.mov")), at(QStringLiteral("in.mov"))},
        {"destination climbs out", file(QStringLiteral("d.mov"), "d"), at(QStringLiteral("../d.mov"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::errorOf<VideoRepresentationError>([&] { Service::moveWithoutReplacing(c.from, c.to, root()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), Service::outsideWorkspaceErrorCode);
    }
    // A refusal must come before anything is touched, so both real origins still hold their bytes.
    EXPECT_EQ(testing::fileBytes(outsideFile), "outside");
    EXPECT_EQ(testing::fileBytes(at(QStringLiteral("d.mov"))), "d");

    // A link inside is moved as the link: what it points at stays where it is.
    ASSERT_TRUE(QFile::link(outsideFile, at(QStringLiteral("planted.mov"))));
    EXPECT_TRUE(Service::moveWithoutReplacing(at(QStringLiteral("planted.mov")), at(QStringLiteral("x/planted.mov")), root()));
    EXPECT_EQ(QFileInfo(at(QStringLiteral("x/planted.mov"))).symLinkTarget(), outsideFile);
    // QFileInfo::exists follows links, and the target is still there, so false can only mean that
    // the link itself has left its old place.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("planted.mov"))));
    // The listing would show any extra name in the outside folder, so it catches a stray file as
    // well as a missing one.
    EXPECT_EQ(namesIn(elsewhere), QStringList{QStringLiteral("movie.mov")});

    // A folder in the destination's way that is a link out of the root is removed as a link and
    // made a real folder: nothing lands outside.
    ASSERT_TRUE(QFile::link(elsewhere, at(QStringLiteral("asset_proxies"))));
    // A link out of the root is refused when it lies on the origin's path, as in the table above,
    // but gives way when it lies on the destination's path.
    Service::moveWithoutReplacing(at(QStringLiteral("d.mov")), at(QStringLiteral("asset_proxies/d.mov")), root());
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("asset_proxies"))).isSymLink());
    EXPECT_EQ(testing::fileBytes(at(QStringLiteral("asset_proxies/d.mov"))), "d");
    EXPECT_EQ(namesIn(elsewhere), QStringList{QStringLiteral("movie.mov")});
}

TEST_F(RepresentationMovesTest, RollbackPutsFilesBackWithoutDeletingAny)
{
    Service::PublishJournal journal;
    const QString source = file(QStringLiteral("assets/video/clip.mov"), "original");
    const QString proxy = file(QStringLiteral(".asset-staging/P-app-2k.mov"), "proxy");
    Service::moveRecordingJournal(source, at(QStringLiteral("asset_proxies/video/clip.mov_proxy_dir/full_res.mov")),
                                  root(), journal);
    // The proxy takes the path that the original has just left, so the order of these two moves
    // matters: the other way round, the destination would be occupied and the move refused.
    Service::moveRecordingJournal(proxy, source, root(), journal);
    Service::moveRecordingJournal(source, source, root(), journal); // equal: not recorded
    ASSERT_EQ(journal.size(), 2);

    // The moves have to be undone last first. The proxy goes back to staging, which frees
    // assets/video/clip.mov, and only then can the original return from full_res.mov; in recorded
    // order it would find the proxy in its way.
    Service::rollBackMoves(journal, root());
    EXPECT_EQ(testing::fileBytes(source), "original");
    EXPECT_EQ(testing::fileBytes(proxy), "proxy");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("asset_proxies/video/clip.mov_proxy_dir/full_res.mov"))));

    // An origin taken again meanwhile keeps both files; a destination that is gone is skipped.
    journal.clear();
    Service::moveRecordingJournal(source, at(QStringLiteral("moved.mov")), root(), journal);
    file(QStringLiteral("assets/video/clip.mov"), "newer");
    // Appended by hand as an origin and destination pair for which no file exists. The rollback
    // has to pass over it without throwing, since an exception here would fail the test.
    journal.append({at(QStringLiteral("gone-from.mov")), at(QStringLiteral("gone-to.mov"))});
    Service::rollBackMoves(journal, root());
    EXPECT_EQ(testing::fileBytes(source), "newer");
    EXPECT_EQ(testing::fileBytes(at(QStringLiteral("moved.mov"))), "original");
}

// Uses no fixture, since the paths are judged as text and no file is created.
// "video/../../clip.mov" enters one folder and climbs two, so it ends above the assets folder,
// while "" and "./" name no file at all.
TEST(RepresentationPathsTest, AssetRelativePathsStayInsideTheAssetsFolder)
{
    const struct {
        const char *given;
        const char *plain; // nullptr: refused
    } cases[] = {
        {"video/clip.mov", "video/clip.mov"},
        {"video//./clip.mov", "video/clip.mov"},
        {"clip.mov", "clip.mov"},
        {"/etc/clip.mov", nullptr},
        {"../clip.mov", nullptr},
        {"video/../../clip.mov", nullptr},
        {"", nullptr},
        {"./", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        // For a refused path the call throws before the inner comparison is made. If it returned
        // instead, no error would be captured and the check below would fail, as c.plain is null.
        const auto error = testing::errorOf<VideoRepresentationError>(
            [&] { EXPECT_EQ(VideoRepresentationService::plainAssetRelativePath(QString::fromUtf8(c.given)), QString::fromUtf8(c.plain)); });
        EXPECT_EQ(error.has_value(), c.plain == nullptr);
    }
}

} // namespace
} // namespace quorvel
