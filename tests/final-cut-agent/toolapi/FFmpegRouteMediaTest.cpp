#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"

#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"

#include <QDirIterator>
#include <QFileInfo>

namespace quorvel {
namespace {

using namespace ffmpegroute;

// The library's clips lie on the Desktop, beside the user's notes, and in the home folder, beside
// its keys: the route reads each clip and nothing else of those folders, refusing the others in
// words, and let through by the sandbox's reporting switch the kernel refuses them, with Landlock
// and without. Nothing of them reaches an output or an answer.
class FFmpegMediaFilesRouteTest : public FFmpegRouteTest {
protected:
    void SetUp() override
    {
        FFmpegRouteTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
        for (const QString &folder : {home.filePath("Desktop/notes"), home.filePath(".ssh")})
            ASSERT_TRUE(QDir().mkpath(folder));
        writeBytes(home.filePath("Desktop/notes/passwords.txt"), secret);
        writeBytes(home.filePath(".ssh/id_ed25519"), secret);
        for (const QString &clip : {home.filePath("Desktop/clip.mp4"), home.filePath("clip.mp4")})
            ASSERT_TRUE(QFile::copy(workspace.filePath("clips/a.mp4"), clip));
        QList<QuorvelFCPDiscoveredMedia> media(2);
        media[0].sourcePath = media[0].resolvedPath = home.filePath("Desktop/clip.mp4");
        media[1].sourcePath = media[1].resolvedPath = home.filePath("clip.mp4");
        FCPWorkspaceMediaRoots::record(workspace.path(), media);
    }

    void TearDown() override { FCPWorkspaceMediaRoots::clear(); }

    // No output of the workspace holds the secret.
    void expectSecretUnread()
    {
        QDirIterator files(workspace.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            EXPECT_FALSE(bytesOf(file).contains(secret)) << file.toStdString();
        }
    }

    const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY----- the user's own";
    testing::ScratchDir home;
};

TEST_F(FFmpegMediaFilesRouteTest, ALibraryClipOpensNoOtherFileOfItsFolder)
{
    const QString outside = "Input path is outside the Final Cut workspace and the library's media files: ";
    const QString notes = home.filePath("Desktop/notes/passwords.txt");
    const QString key = home.filePath(".ssh/id_ed25519");
    writeBytes(workspace.filePath("renders/list.ffconcat"), ("ffconcat version 1.0\nfile '" + key + "'\n").toUtf8());
    const struct {
        const char *name;
        QString command;
        QString refusal;
    } cases[] = {
        {"the notes beside a clip on the Desktop", "-f u8 -ar 8000 -ac 1 -i " + notes + " -f u8 -y renders/notes.raw", outside + notes},
        {"a key beside a clip in the home folder", "-f u8 -ar 8000 -ac 1 -i " + key + " -f u8 -y renders/key.raw", outside + key},
        {"a pattern in the clip's folder", "-f image2 -i " + home.filePath("Desktop/notes/%d.txt") + " -y renders/p.png",
         outside + home.filePath("Desktop/notes/%d.txt")},
        {"a list of the workspace naming the key", "-f concat -safe 0 -i renders/list.ffconcat -c copy -f u8 -y renders/list.raw", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(run(QByteArray::fromStdString(commandBody(c.command).dump()), 400)["error"], c.refusal.toStdString());
        }
        onEveryKernel([&] {
            SandboxReporting reporting;
            const auto ran = run(QByteArray::fromStdString(commandBody(c.command).dump()));
            EXPECT_EQ(ran.value("success", true), false) << ran.dump();
            EXPECT_FALSE(QByteArray::fromStdString(ran.dump()).contains(secret));
        });
    }
    expectSecretUnread();

    for (const QString &clip : {home.filePath("Desktop/clip.mp4"), home.filePath("clip.mp4")}) {
        SCOPED_TRACE(clip.toStdString());
        const auto copied = run(QByteArray::fromStdString(commandBody("-i " + clip + " -c copy -y renders/copy.mp4").dump()));
        EXPECT_EQ(copied["success"], true) << copied.dump();
    }
}

} // namespace
} // namespace quorvel
