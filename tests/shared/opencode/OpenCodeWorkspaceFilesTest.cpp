/*
 * Exercises the workspace helpers on real scratch folders and a real socket: the choice of a port,
 * the instructions file, folder and log file creation, and the removal of a legacy agent file.
 * Inputs are written with AtomicFile, the helper is called, and the result is read back from disk
 * or from the exception it throws. Refusals are checked by exception type and text, followed in
 * several places by a look at whether the file on disk was left alone.
 */
#include "shared/opencode/OpenCodeWorkspaceFiles.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/agents/OpenCodeError.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace Files = OpenCodeWorkspaceFiles;

// A failed open is recorded as a test failure and yields empty text, so the caller's comparison
// still runs.
QString readText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(OpenCodeWorkspaceFilesTest, FreePortLiesInTheDynamicRangeAndBinds)
{
    // The chosen port may differ from call to call, so the range is checked on twenty picks. 49152
    // to 65535 is the dynamic port range.
    for (int round = 0; round < 20; ++round) {
        const int port = Files::findFreePort();
        ASSERT_GE(port, 49152);
        ASSERT_LE(port, 65535);
    }
    const int port = Files::findFreePort();
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed first, then filled in network byte order, as bind() expects for both port and
    // address. A failed socket() would show up here too, since bind() rejects the descriptor.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(socket);
}

TEST(OpenCodeWorkspaceFilesTest, InstructionsFollowTheWorkspaceProfile)
{
    // An empty optional means that no workspace.json is written at all, which differs from a file
    // that cannot be parsed. Blanks around the profile are ignored, the \n in the raw strings
    // being a JSON escape for a newline, but letter case counts. The padded cases lie on both
    // sides of the 8 MB bound: 5 MiB is 5,242,880 bytes, 9 MiB is 9,437,184.
    const struct {
        const char *name;
        std::optional<QByteArray> workspaceJson;
        bool finalCut;
    } cases[] = {
        {"no metadata", std::nullopt, false},
        {"final cut with blanks", R"({"workspaceProfile":"  final_cut\n"})", true},
        {"capitalised", R"({"workspaceProfile":"Final_cut"})", false},
        {"not json", "{oops", false},
        {"not text", R"({"workspaceProfile":1})", false},
        // Metadata the background agent still reads whole, however much else it holds.
        {"several mebibytes", R"({"workspaceProfile":" final_cut\n","pad":")" + QByteArray(5 * 1024 * 1024, 'x') + R"("})", true},
        {"past the agent's own bound", R"({"workspaceProfile":"final_cut","pad":")" + QByteArray(9 * 1024 * 1024, 'x') + R"("})",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps the metadata and instructions of one case from reaching the
        // next.
        testing::ScratchDir workspace;
        if (c.workspaceJson)
            AtomicFile::write(workspace.filePath(QStringLiteral("workspace.json")), *c.workspaceJson);
        // The returned path is relative to the workspace, so the file itself is read through
        // workspace.filePath().
        EXPECT_EQ(Files::writeInstructionsFile(workspace.path()), QStringLiteral(".opencode/quorvel-instructions.md"));
        const QString text = readText(workspace.filePath(QStringLiteral(".opencode/quorvel-instructions.md")));
        EXPECT_EQ(text, c.finalCut ? Files::finalCutInstructionsText() : Files::editorInstructionsText());
        // The message is demanded just for metadata above the bound. Text that is not JSON also
        // falls back to the editor instructions, but not for this reason.
        if (c.workspaceJson && c.workspaceJson->size() > Files::workspaceMetadataMaxBytes) {
            EXPECT_TRUE(testing::loggedText().contains(QStringLiteral("it is larger than 8 MB; the workspace is started as an editor workspace")));
        }
    }
    const QString finalCut = Files::finalCutInstructionsText();
    EXPECT_TRUE(finalCut.startsWith(QStringLiteral("# Quorvel Final Cut Instructions\n\nYou are running inside")));
    // Twenty newlines with none at the end make 21 lines of text.
    EXPECT_EQ(finalCut.count(QLatin1Char('\n')), 20);
    EXPECT_FALSE(finalCut.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(Files::editorInstructionsText().count(QLatin1Char('\n')), 14);
    EXPECT_TRUE(finalCut.contains(QStringLiteral("never call `api.elevenlabs.io` directly.")));
}

TEST(OpenCodeWorkspaceFilesTest, FolderChecksAndEmptyFiles)
{
    testing::ScratchDir scratch;
    // A regular file that stands where a folder is wanted, and later as a parent in the paths
    // below it.
    const QString blocker = scratch.filePath(QStringLiteral("taken"));
    AtomicFile::write(blocker, "x");
    try {
        Files::ensureDirectory(blocker, QStringLiteral("OpenCode project directory"));
        FAIL();
    } catch (const OpenCodeError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("OpenCode project directory exists but is not a directory: ") + blocker);
    }
    // The refusal must leave the file in place rather than replace it with a folder.
    EXPECT_TRUE(QFileInfo(blocker).isFile());
    // A folder asked below a file: the message carries the system's reason.
    const QString under = blocker + QStringLiteral("/tmp/x");
    try {
        Files::ensureDirectory(under, QStringLiteral("OpenCode temporary directory"));
        FAIL();
    } catch (const OpenCodeError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Failed to create OpenCode temporary directory: "))) << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(QStringLiteral(": Not a directory"))) << error.message().toStdString();
    }
    // The same obstacle met by createEmptyFile() surfaces as a FileSystemError carrying the errno
    // value, not as an OpenCodeError.
    try {
        Files::createEmptyFile(blocker + QStringLiteral("/diag/child.log"));
        FAIL();
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorNumber(), ENOTDIR) << error.description().toStdString();
    }
    // Neither a nor a/b exists yet, so the call has to create both levels.
    Files::ensureDirectory(scratch.filePath(QStringLiteral("a/b")), QStringLiteral("data folder"));
    EXPECT_TRUE(QFileInfo(scratch.filePath(QStringLiteral("a/b"))).isDir());

    const QString log = scratch.filePath(QStringLiteral("diag/child.log"));
    // The diag folder is missing at this point, so the first call creates it along with the file.
    // The second call, below, must cut the ten bytes of "old output" to zero.
    Files::createEmptyFile(log);
    AtomicFile::write(log, "old output");
    Files::createEmptyFile(log);
    EXPECT_EQ(QFileInfo(log).size(), 0);
}

TEST(OpenCodeWorkspaceFilesTest, LegacyAdvisorRemovedOnlyWithAllFourMarkers)
{
    // The four texts that together identify the legacy file. Fewer of them mean that the file may
    // be the user's own.
    const QString markers[] = {QStringLiteral("model: openrouter/x-ai/grok-4.5"), QStringLiteral("You are the **reasoning-advisor**"),
                               QStringLiteral("Escalation expert for the hardest problems the driver is stuck on"),
                               QStringLiteral("The main agent sees ONLY your final message")};
    testing::ScratchDir workspace;
    const QString advisor = workspace.filePath(QStringLiteral(".opencode/agents/reasoning-advisor.md"));
    // With no file there, the call reports false and does not throw.
    EXPECT_FALSE(Files::removeLegacyReasoningAdvisor(workspace.path(), false));
    QDir().mkpath(QFileInfo(advisor).absolutePath());
    // Three of the four markers are present, so the file stays.
    AtomicFile::write(advisor, (markers[0] + markers[1] + markers[2]).toUtf8());
    EXPECT_FALSE(Files::removeLegacyReasoningAdvisor(workspace.path(), false));
    EXPECT_TRUE(QFileInfo::exists(advisor));
    // Other text around the markers does not matter: what counts is that the four occur, not that
    // the content is equal to a known file.
    AtomicFile::write(advisor, (QStringLiteral("---\n") + markers[0] + markers[1] + markers[2] + markers[3] + QStringLiteral("\nmore")).toUtf8());
    EXPECT_TRUE(Files::removeLegacyReasoningAdvisor(workspace.path(), false));
    EXPECT_FALSE(QFileInfo::exists(advisor));

    // A long file of the user's own is read whole like any other, and kept.
    AtomicFile::write(advisor, (markers[0] + markers[1] + markers[2]).toUtf8() + QByteArray(5 << 20, 'u'));
    EXPECT_FALSE(Files::removeLegacyReasoningAdvisor(workspace.path(), false));
    EXPECT_TRUE(QFileInfo::exists(advisor));

    // A file that is not UTF-8 text cannot be inspected: the write stops there and the file stays.
    AtomicFile::write(advisor, (markers[0] + markers[1] + markers[2] + markers[3]).toUtf8() + QByteArray("\xff\xfe"));
    try {
        Files::removeLegacyReasoningAdvisor(workspace.path(), false);
        ADD_FAILURE() << "a file that is not UTF-8 was inspected";
    } catch (const OpenCodeError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Configuration error: Failed to inspect legacy reasoning-advisor file: the file is not UTF-8 text"));
    }
    EXPECT_TRUE(QFileInfo::exists(advisor));
}

} // namespace
} // namespace quorvel
