/*
 * Covers reading, validating, writing and locking of "workspace.json". Hand-built JSON goes
 * through loading to show what is accepted or refused, and metadata made in code is written and
 * loaded back to show that nothing is lost. The lock test combines both directions: a load, a
 * change and a write form one update only while the workspace's mutex is held throughout.
 */
#include "WorkspaceTestSupport.h"

#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "tests/testkit/TestEnvironment.h"

#include <thread>

using namespace quorvel;
using namespace quorvel::testing;
using Service = QuorvelFinalCutWorkspaceService;

namespace {

// Builds the JSON text by joining strings. The extra part is placed after the host object and must
// bring its own leading comma. With the defaults the authoritative document is absent, so loading
// refuses the result.
QByteArray metadataJson(const QByteArray &createdAt = "2025-01-31T17:04:05Z",
                        const QByteArray &profile = "final_cut", const QByteArray &extra = {})
{
    return "{\"schemaVersion\": 7, \"workspaceProfile\": \"" + profile
           + "\", \"workspaceId\": \"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\", \"createdAt\": \"" + createdAt
           + "\", \"modifiedAt\": \"2025-01-31T17:04:05Z\", \"host\": {\"app\": \"final_cut_pro\"}" + extra + "}";
}

// Starts with a comma because it is passed as the extra part of metadataJson.
const QByteArray authoritative = ", \"authoritativeDocument\": {\"format\": \"fcpxml\", \"path\": "
                                 "\"fcp/current_library.fcpxml\", \"sourceHash\": \"\"}";

} // namespace

TEST(WorkspaceMetadata, LoadsAnyVersionAndLeavesAbsentHostFieldsOut)
{
    ScratchDir scratch;
    writeFile(scratch.filePath(QStringLiteral("workspace.json")), metadataJson("2025-01-31T17:04:05Z", "final_cut", authoritative));
    const QuorvelFinalCutWorkspaceMetadata metadata = Service::loadMetadata(scratch.path());
    // The version is kept as found; an unfamiliar number is no reason to refuse the file.
    EXPECT_EQ(metadata.schemaVersion, 7);
    EXPECT_EQ(metadata.host.libraryPath, std::nullopt);
    EXPECT_EQ(metadata.createdAt, QDateTime(QDate(2025, 1, 31), QTime(17, 4, 5), Qt::UTC));

    const QByteArray written = Service::encodeMetadata(metadata);
    // Host fields without a value are left out and not written as null, so "app" stands alone.
    EXPECT_TRUE(written.contains("\"host\" : {\n    \"app\" : \"final_cut_pro\"\n  }")) << written.toStdString();
    // The id was read in lowercase and is written in uppercase.
    EXPECT_TRUE(written.contains("\"workspaceId\" : \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""));
}

TEST(WorkspaceMetadata, RefusesWhatIsNotAFinalCutWorkspace)
{
    // One broken file and the error it must cause. Only the start of the detail is given, since
    // the wording after it comes from the failed parse.
    struct Case {
        const char *name;
        QByteArray json;
        WorkspaceError::Case expected;
        const char *detailStart;
    };
    // An unknown spelling such as "Final_Cut" is corrupt metadata, whereas "quorvel" is a
    // recognised profile of another kind and gives the other error. Timestamps with fractions of a
    // second are refused.
    const Case cases[] = {
        {"no authoritative document", metadataJson(), WorkspaceError::Case::invalidMetadata,
         "Missing required key 'authoritativeDocument'."},
        {"fractional seconds", metadataJson("2025-01-31T17:04:05.123Z", "final_cut", authoritative),
         WorkspaceError::Case::invalidMetadata, "Corrupt value at 'createdAt': "},
        {"profile spelled differently", metadataJson("2025-01-31T17:04:05Z", "Final_Cut", authoritative),
         WorkspaceError::Case::invalidMetadata, "Corrupt value at 'workspaceProfile': "},
        {"general workspace", metadataJson("2025-01-31T17:04:05Z", "quorvel", authoritative),
         WorkspaceError::Case::notFinalCutWorkspace, ""},
        {"not JSON", "{", WorkspaceError::Case::invalidMetadata, "Corrupt value at '<root>': "},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        writeFile(scratch.filePath(QStringLiteral("workspace.json")), c.json);
        const auto error = expectThrows<WorkspaceError>([&] { Service::loadMetadata(scratch.path()); });
        EXPECT_EQ(error.errorCase(), c.expected) << c.name;
        // Invalid metadata names the file and adds a detail; a workspace of the wrong kind names
        // only its folder.
        if (c.expected == WorkspaceError::Case::invalidMetadata) {
            EXPECT_EQ(error.text(), scratch.filePath(QStringLiteral("workspace.json"))) << c.name;
            EXPECT_TRUE(error.secondText()->startsWith(QString::fromUtf8(c.detailStart)))
                << c.name << ": " << error.secondText()->toStdString();
        } else {
            EXPECT_EQ(error.text(), scratch.path()) << c.name;
        }
    }

    // A folder without "workspace.json" is reported as not being a Final Cut workspace, not as
    // having invalid metadata.
    ScratchDir empty;
    const auto missing = expectThrows<WorkspaceError>([&] { Service::loadMetadata(empty.path()); });
    EXPECT_EQ(missing.description(), QStringLiteral("Workspace is not a Quorvel Final Cut workspace: ") + empty.path());
}

TEST(WorkspaceMetadata, MakeNewAndWriteRoundTrip)
{
    // Whole seconds only: the file stores no fraction, so a finer time would not survive the
    // comparison at the end.
    const QDateTime now(QDate(2025, 1, 31), QTime(17, 4, 5), Qt::UTC);
    auto made = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/L/Trip.fcpbundle"), QStringLiteral(" event\n"), now);
    EXPECT_EQ(made.host.assetScope, QStringLiteral("event"));
    EXPECT_EQ(made.host.contextKind, QStringLiteral("library"));
    // An empty asset scope falls back to "library", while " event\n" above is trimmed and kept.
    EXPECT_EQ(QuorvelFinalCutWorkspaceMetadata::makeNew(QString(), QString(), now).host.assetScope, QStringLiteral("library"));
    // Each call makes a fresh id, even for the same time.
    EXPECT_NE(made.workspaceId, QuorvelFinalCutWorkspaceMetadata::makeNew(QString(), std::nullopt, now).workspaceId);

    ScratchDir scratch;
    const QuorvelFinalCutWorkspacePaths paths(scratch.path());
    Service::writeMetadata(made, paths.metadata);
    const QByteArray bytes = readFile(paths.metadata);
    // Also shows that slashes in paths are written unescaped.
    EXPECT_TRUE(bytes.contains("\"path\" : \"fcp/current_library.fcpxml\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"createdAt\" : \"2025-01-31T17:04:05Z\""));
    const QStringList order = {QStringLiteral("authoritativeDocument"), QStringLiteral("createdAt"), QStringLiteral("host"),
                               QStringLiteral("modifiedAt"), QStringLiteral("schemaVersion"), QStringLiteral("workspaceId"),
                               QStringLiteral("workspaceProfile")};
    // Starting at -1 makes an absent first key fail as well, because indexOf returns -1 and -1 is
    // not greater than -1.
    qsizetype last = -1;
    for (const QString &key : order) {
        // The newline and two spaces match only top-level keys; nested ones are indented further.
        const qsizetype at = bytes.indexOf("\n  \"" + key.toUtf8() + "\"");
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    // Readers in other processes rely on the atomic replacement; the workspace gets no lock file.
    EXPECT_FALSE(QFileInfo::exists(paths.metadata + QStringLiteral(".lock")));
    EXPECT_EQ(Service::loadMetadata(scratch.path()), made);
}

TEST(WorkspaceMetadata, LockIsPerStandardizedWorkspace)
{
    // Comparing addresses shows that both spellings, which standardize to "/w/b", share one mutex
    // object.
    EXPECT_EQ(&workspaceMetadataMutex(QStringLiteral("/w/a/../b")), &workspaceMetadataMutex(QStringLiteral("/w/b/")));
    EXPECT_NE(&workspaceMetadataMutex(QStringLiteral("/w/a")), &workspaceMetadataMutex(QStringLiteral("/w/b")));

    // Two writers bumping a counter in the file lose no update.
    ScratchDir scratch;
    makeWorkspace(scratch.path());
    const auto bump = [&] {
        for (int i = 0; i < 20; ++i) {
            // Load and write must sit under the same lock. Otherwise both threads could read 5 and
            // both write 6, and one step would be lost.
            withWorkspaceMetadataLock(scratch.path(), [&] {
                auto metadata = Service::loadMetadata(scratch.path());
                metadata.schemaVersion += 1;
                Service::writeMetadata(metadata, QuorvelFinalCutWorkspacePaths(scratch.path()).metadata);
            });
        }
    };
    std::thread other(bump);
    bump();
    // The final read has to wait until the other thread has finished its writes.
    other.join();
    // A fresh workspace starts at version 1, and two threads add 20 each: 1 + 40 = 41.
    EXPECT_EQ(Service::loadMetadata(scratch.path()).schemaVersion, 41);
    // The lock helper hands back whatever its callback returns.
    EXPECT_EQ(withWorkspaceMetadataLock(scratch.path(), [] { return 7; }), 7);
}

TEST(WorkspaceMetadata, Sha256Hex)
{
    // The well-known SHA-256 test value for "abc", expected as 64 lowercase hex digits.
    EXPECT_EQ(Service::sha256Hex(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}
