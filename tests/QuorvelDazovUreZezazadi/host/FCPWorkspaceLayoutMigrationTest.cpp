/*
 * Checks that moving a library workspace from its earlier folder to the current one loses nothing.
 * The first test calls the copying move directly and looks at files, links and leftovers; the
 * second goes through the library-level call, which finds both folders itself and tells by its
 * outcome whether anything moved. Real files in a scratch folder are used throughout.
 */
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "QuorvelDazovUreZezazadi/host/FCPWorkspaceLayoutMigration.h"
#include "platform/foundation/FileSystemError.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace Migration = quorvel::FCPWorkspaceLayoutMigration;

namespace {

// Missing parent folders are made and an existing file is overwritten. A failed assertion leaves
// only this helper, not the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(FCPWorkspaceLayoutMigrationTest, ACopyIsVerifiedBeforeTheSourceGoes)
{
    ScratchDir scratch;
    const QString source = scratch.filePath("source");
    write(source + "/.quorvel/chat_threads.json", "{\"threads\":[]}");
    write(source + "/media/clip.mov", QByteArray(70000, 'x'));
    // The link is relative, so it must arrive as a relative link: its target is then the copied
    // clip, not a path in the source, which is gone after the move.
    QFile::link("media/clip.mov", source + "/latest.mov");

    const QString destination = scratch.filePath("moved/_library");
    // Only the parent is made, because a destination that already exists makes the move throw.
    QDir().mkpath(scratch.filePath("moved"));
    Migration::copyVerifyRemove(source, destination);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(fileBytes(destination + "/.quorvel/chat_threads.json", QByteArray("<missing>")), "{\"threads\":[]}");
    EXPECT_EQ(fileBytes(destination + "/media/clip.mov", QByteArray("<missing>")).size(), 70000);
    EXPECT_EQ(QFileInfo(destination + "/latest.mov").symLinkTarget(), QFileInfo(destination + "/media/clip.mov").filePath());
    // Hidden entries are listed too, so a leftover whose name starts with a dot would also be
    // noticed.
    EXPECT_EQ(QDir(scratch.filePath("moved")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"_library"})
        << "no staging copy is left";

    // A destination that is taken stops the move before anything is copied or removed.
    write(source + "/.quorvel/chat_threads.json", "{}");
    EXPECT_THROW(Migration::copyVerifyRemove(source, destination), FileSystemError);
    EXPECT_THROW(Migration::moveFolder(source, destination), FileSystemError);
    EXPECT_EQ(fileBytes(source + "/.quorvel/chat_threads.json", QByteArray("<missing>")), "{}");
    EXPECT_EQ(fileBytes(destination + "/.quorvel/chat_threads.json", QByteArray("<missing>")), "{\"threads\":[]}");
}

TEST(FCPWorkspaceLayoutMigrationTest, OnlyARealEarlierFolderMoves)
{
    ScratchDir scratch;
    const QString library = scratch.filePath("Show.fcpbundle");
    QDir().mkpath(library);
    const QString root = scratch.filePath("root");
    // The earlier layout put the workspace in a sibling named with the suffix _library, as in
    // Show-digest_library/workspace. The current one nests it, as in
    // Show-digest/_library/workspace.
    const QString workspaces = root + "/FinalCutWorkspaces/";
    const QString folder = FCPSensorCore::libraryWorkspaceFolderName(library);
    EXPECT_EQ(Migration::moveEarlierLibraryWorkspace(library, root), Migration::Outcome::nothingToMove);

    // A link in the earlier place is neither followed nor moved.
    write(scratch.filePath("elsewhere/workspace/file"), "x");
    QDir().mkpath(workspaces);
    QFile::link(scratch.filePath("elsewhere"), workspaces + folder + "_library");
    EXPECT_EQ(Migration::moveEarlierLibraryWorkspace(library, root), Migration::Outcome::nothingToMove);
    EXPECT_TRUE(QFileInfo(workspaces + folder + "_library").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(workspaces + folder));
    // This removes the link itself, not its target, and frees the name for the real folder written
    // next.
    QFile::remove(workspaces + folder + "_library");

    write(workspaces + folder + "_library/workspace/.quorvel/chat_threads.json", "chats");
    EXPECT_EQ(Migration::moveEarlierLibraryWorkspace(library, root), Migration::Outcome::moved);
    EXPECT_EQ(fileBytes(FCPSensorCore::libraryWorkspacePath(library, root) + "/.quorvel/chat_threads.json", QByteArray("<missing>")), "chats");
    // Running the move again is harmless: the earlier folder is gone, so there is nothing left to
    // move.
    EXPECT_EQ(Migration::moveEarlierLibraryWorkspace(library, root), Migration::Outcome::nothingToMove);
}
