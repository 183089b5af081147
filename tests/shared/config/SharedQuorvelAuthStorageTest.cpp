/*
 * Exercises the auth session snapshot on disk through publish, read and the two clears, checking
 * both the file left behind and the log lines written. Many tests seed the file with
 * writeSnapshot, which bypasses publishSharedSession, then call an operation and compare fields,
 * bytes or existence. The fixture removes the snapshot before and after a test because the tests
 * share the path that snapshotFile() returns. Locking is tested with two threads, with an external
 * flock process and with a folder standing where the lock file belongs.
 */
#include "platform/foundation/FileLock.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "tests/shared/config/AuthTestSupport.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The upper-case letters matter: the publish table lowers this id to get one that differs in case
// alone.
const QString kAdaUserId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");
const QString kGraceUserId = QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666");

// Returns only the permission bits. The mask drops the file type, so a file and a folder can both
// be compared with plain modes such as 0600 and 0700.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Seeds the file without publishSharedSession, whose check for a newer session could refuse the
// write, so any expiry or schema version can be put on disk. The default refresh token is the one
// the clear tests name as rejected.
void writeSnapshot(const QString &userId, double expiresAt, const QString &refreshToken = QStringLiteral("disk-refresh"),
                   qint64 schemaVersion = 1)
{
    SharedQuorvelAuthSnapshot snapshot;
    snapshot.schemaVersion = schemaVersion;
    snapshot.userId = userId;
    snapshot.email = QStringLiteral("disk@example.com");
    snapshot.accessToken = QStringLiteral("disk-access");
    snapshot.refreshToken = refreshToken;
    snapshot.expiresAt = expiresAt;
    snapshot.writtenAt = 1;
    SharedQuorvelAuthStorage::writePrivateFile(snapshot.encoded(), snapshotFile());
}

// The log capture lives as long as the fixture, so log.contains looks at lines from the whole
// test. A test that needs the lines of a single call has to note the count first and look past it.
class SharedQuorvelAuthStorageTest : public ::testing::Test {
protected:
    // Clearing beforehand as well covers a file left by a run that ended before its TearDown.
    void SetUp() override { removeSnapshotFile(); }
    void TearDown() override { removeSnapshotFile(); }
    LogCapture log;
};

} // namespace

TEST_F(SharedQuorvelAuthStorageTest, PublishCreatesPrivateFilesAndReadsBack)
{
    // No file is a normal state and reads as an empty optional; a file that cannot be parsed
    // throws instead, as a later test shows.
    EXPECT_FALSE(readSharedSessionSnapshot().has_value());
    publishSharedSession(makeSession(kAdaUserId, "access-1", "refresh-1", 2000), "oauth_google");

    const auto snapshot = readSharedSessionSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->schemaVersion, 1);
    EXPECT_EQ(snapshot->userId, kAdaUserId);
    EXPECT_EQ(snapshot->name, QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(snapshot->avatarURLString.has_value());
    EXPECT_EQ(snapshot->refreshToken, "refresh-1");
    EXPECT_EQ(snapshot->expiresAt, 2000);
    // An unset avatar leaves its key out of the JSON rather than writing null, although the reader
    // accepts null too.
    EXPECT_FALSE(readSnapshotBytes().contains("avatarURLString"));

    const QString folder = QFileInfo(snapshotFile()).absolutePath();
    EXPECT_EQ(modeOf(snapshotFile()), 0600u);
    // The lock file sits beside the snapshot and stays there, empty, after the publish has
    // finished.
    EXPECT_EQ(modeOf(folder + "/quorvel-auth-session.json.lock"), 0600u);
    EXPECT_EQ(QFileInfo(folder + "/quorvel-auth-session.json.lock").size(), 0);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot updated for oauth_google. user_id=" + kAdaUserId));
    // The log may carry the user id, but neither token may appear in it.
    EXPECT_FALSE(log.contains("access-1"));
    EXPECT_FALSE(log.contains("refresh-1"));
}

// The session on disk survives only if the user ids are equal and its expiry is strictly greater.
// For one user, 5000 on disk against a new 4000 is kept and 4000 against 4000 is overwritten.
// Under another id, even one that differs only in letter case, 9000 is overwritten by 4000.
TEST_F(SharedQuorvelAuthStorageTest, PublishKeepsOnlyAStrictlyNewerSessionOfTheSameUser)
{
    struct Case {
        const char *name;
        QString diskUser;
        double diskExpiry;
        QString newUser;
        double newExpiry;
        bool written;
    };
    const Case cases[] = {
        {"same user, later on disk: skipped", kAdaUserId, 5000, kAdaUserId, 4000, false},
        {"same user, equal expiry: overwritten", kAdaUserId, 4000, kAdaUserId, 4000, true},
        {"same user, older on disk: overwritten", kAdaUserId, 3000, kAdaUserId, 4000, true},
        {"another user, later on disk: overwritten", kGraceUserId, 9000, kAdaUserId, 4000, true},
        {"user id differing in case counts as another", kAdaUserId.toLower(), 9000, kAdaUserId, 4000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSnapshot(c.diskUser, c.diskExpiry);
        // Comparing whole bytes shows that a skipped publish leaves every field alone, writtenAt
        // included.
        const QByteArray before = readSnapshotBytes();
        // Lines pile up over the rows, so only those past this count belong to the current
        // publish.
        const qsizetype linesBefore = log.lines().size();
        publishSharedSession(makeSession(c.newUser, "access-new", "refresh-new", c.newExpiry), "getValidAccessToken");
        if (c.written)
            EXPECT_EQ(readSharedSessionSnapshot()->refreshToken, "refresh-new");
        else
            EXPECT_EQ(readSnapshotBytes(), before);
        const QString added = log.lines().mid(linesBefore).join('\n');
        EXPECT_EQ(added.contains("[Auth] Skipping shared snapshot republish; on-disk session is newer (likely a broker "
                                 "refresh)."),
                  !c.written);
        // This line is logged whether or not the file was written; the skip message is what tells
        // the two outcomes apart.
        EXPECT_TRUE(added.contains("[Auth] Shared session snapshot updated for getValidAccessToken."));
    }
}

TEST_F(SharedQuorvelAuthStorageTest, TwoWritersLeaveTheNewestSessionWhole)
{
    // Two writers refresh the same user's session at once, as the editor and a second process
    // do; whatever the interleaving, the file ends whole and holds the latest expiry.
    auto writer = [](double base) {
        // Expiries run from 1000 to 1039 in one thread and from 1020 to 1059 in the other, so
        // either writer can meet a newer session on disk. Token and expiry both come from base +
        // i, which lets the final checks notice a file that mixes two sessions.
        for (int i = 0; i < 40; ++i)
            publishSharedSession(makeSession(kAdaUserId, "access", QStringLiteral("refresh-%1").arg(base + i), base + i),
                                 "writer");
    };
    std::thread first(writer, 1000.0);
    std::thread second(writer, 1020.0);
    first.join();
    second.join();
    const auto snapshot = readSharedSessionSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    // 1059 is the highest expiry either thread publishes. Once it is written, a lower one arriving
    // later has to be skipped, so the result does not depend on which thread ends last.
    EXPECT_EQ(snapshot->expiresAt, 1059);
    EXPECT_EQ(snapshot->refreshToken, "refresh-1059");
}

TEST_F(SharedQuorvelAuthStorageTest, ReadRejectsOtherSchemaVersionsAndCorruptFiles)
{
    writeSnapshot(kAdaUserId, 5000, "r", 2);
    try {
        readSharedSessionSnapshot();
        FAIL() << "a version 2 snapshot was read";
    } catch (const SharedQuorvelAuthStorageError &error) {
        EXPECT_EQ(error.kind(), SharedQuorvelAuthStorageError::Kind::unsupportedSchemaVersion);
        EXPECT_EQ(error.description(), "Unsupported shared auth snapshot schema version: 2.");
    }
    // Publish still compares a version-2 file's user and expiry.
    publishSharedSession(makeSession(kAdaUserId, "a", "r2", 4000), "x");
    // 5000 on disk beats the 4000 being published, so the version 2 file stays in place even
    // though a read refuses it.
    EXPECT_TRUE(log.contains("Skipping shared snapshot republish"));

    SharedQuorvelAuthStorage::writePrivateFile("{not json", snapshotFile());
    EXPECT_ANY_THROW(readSharedSessionSnapshot());
    // A file that cannot be parsed offers no session to compare with, so the publish replaces it
    // instead of failing.
    publishSharedSession(makeSession(kAdaUserId, "a", "r3", 4000), "x");
    EXPECT_EQ(readSharedSessionSnapshot()->refreshToken, "r3");

    // Explicit nulls in the optional fields have to read as absent, and the unknown key "extra"
    // must not make the read fail.
    SharedQuorvelAuthStorage::writePrivateFile(
        R"({"schemaVersion":1,"userId":"u","email":"","name":null,"avatarURLString":null,"accessToken":"a",)"
        R"("refreshToken":"r","expiresAt":1,"writtenAt":2,"extra":true})",
        snapshotFile());
    const auto withNulls = readSharedSessionSnapshot();
    ASSERT_TRUE(withNulls.has_value());
    EXPECT_FALSE(withNulls->name.has_value());
    EXPECT_FALSE(withNulls->avatarURLString.has_value());
}

// Another process sharing the file may grow it with keys of its own, large and nested: the
// snapshot is still read whole by every operation, never taken for an unreadable file.
TEST_F(SharedQuorvelAuthStorageTest, ASnapshotGrownWithOtherKeysIsReadWhole)
{
    writeSnapshot(kAdaUserId, 5000);
    QByteArray bytes = readSnapshotBytes();
    ASSERT_TRUE(bytes.startsWith('{'));
    // The new keys go right after the opening brace, so a reader has to get through 2 MiB of text
    // and arrays nested 20 deep before it meets a field it knows.
    bytes.insert(1, R"("notes":")" + QByteArray(2 * 1024 * 1024, 'n') + R"(","history":)" + QByteArray(20, '[') + "1"
                        + QByteArray(20, ']') + ",");
    SharedQuorvelAuthStorage::writePrivateFile(bytes, snapshotFile());

    const auto snapshot = readSharedSessionSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->refreshToken, "disk-refresh");
    EXPECT_EQ(snapshot->expiresAt, 5000);

    // 4000 is older than the 5000 on disk, so the skip proves that publish parsed the enlarged
    // file. Had it been taken for a corrupt one, it would have been overwritten.
    publishSharedSession(makeSession(kAdaUserId, "access-new", "refresh-new", 4000), "getValidAccessToken");
    EXPECT_TRUE(log.contains("[Auth] Skipping shared snapshot republish; on-disk session is newer"));
    EXPECT_EQ(readSnapshotBytes(), bytes);

    clearSharedSessionIfRefreshTokenMatches(QStringLiteral("disk-refresh"), "getValidAccessToken");
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot cleared for getValidAccessToken."));
    EXPECT_FALSE(QFile::exists(snapshotFile()));
}

// The snapshot is removed only when its refresh token equals the rejected one. A rejected session
// without a token matches nothing, so the file stays, and a missing file is logged without being
// an error.
TEST_F(SharedQuorvelAuthStorageTest, ConditionalClearRemovesOnlyTheRejectedSession)
{
    struct Case {
        const char *name;
        bool fileExists;
        std::optional<QString> rejected;
        bool removed;
        // Matched as a substring of the log, so a row may give just the beginning of its line.
        const char *line;
    };
    const Case cases[] = {
        {"no file", false, QStringLiteral("disk-refresh"), false,
         "[Auth] No shared session snapshot to clear for checkExistingSession."},
        {"rejected session had no refresh token", true, std::nullopt, false,
         "[Auth] Preserving shared session snapshot for checkExistingSession; on-disk refresh token no longer matches "
         "the rejected session (likely a broker refresh)."},
        {"another refresh token on disk", true, QStringLiteral("older-refresh"), false,
         "[Auth] Preserving shared session snapshot for checkExistingSession;"},
        {"the rejected token on disk", true, QStringLiteral("disk-refresh"), true,
         "[Auth] Shared session snapshot cleared for checkExistingSession."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A row may leave its file preserved, so each one starts by removing it; otherwise the "no
        // file" state would depend on the order of the rows.
        removeSnapshotFile();
        if (c.fileExists)
            writeSnapshot(kAdaUserId, 5000);
        clearSharedSessionIfRefreshTokenMatches(c.rejected, "checkExistingSession");
        EXPECT_EQ(QFile::exists(snapshotFile()), c.fileExists && !c.removed);
        EXPECT_TRUE(log.contains(c.line));
    }
}

// Another process holds the lock (flock(1) on the lock file, as any process sharing the file
// would): a reader waits for as long as it is held, well past any few seconds, and then reads;
// a non-blocking attempt gives up at once.
TEST_F(SharedQuorvelAuthStorageTest, AReaderWaitsAsLongAsAnotherProcessHoldsTheLock)
{
    writeSnapshot(kAdaUserId, 5000);
    const QString lockFile = FileLock::lockPathFor(snapshotFile());
    QProcess holder;
    // flock keeps the lock while cat runs, and cat runs until its standard input closes, so the
    // test itself decides when the lock is released.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), lockFile, QStringLiteral("cat")});
    ASSERT_TRUE(holder.waitForStarted());
    // A started process need not have the lock yet. Non-blocking attempts are repeated until one
    // is turned away, which shows that the lock is held; without this the reader could get in
    // first.
    ASSERT_TRUE(eventually([] { return !SharedQuorvelAuthStorage::withLock(false, [] {}); }));

    std::promise<std::optional<SharedQuorvelAuthSnapshot>> read;
    std::future<std::optional<SharedQuorvelAuthSnapshot>> answer = read.get_future();
    // The read blocks, so it runs on its own thread and hands over its result or its exception
    // through the promise. An exception that left the thread function would end the whole test
    // program.
    std::thread reader([&] {
        try {
            read.set_value(readSharedSessionSnapshot());
        } catch (...) {
            read.set_exception(std::current_exception());
        }
    });
    // Longer than any wait a reader might give up after; the holder still has the lock.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(12)), std::future_status::timeout) << "the reader stopped waiting";
    EXPECT_TRUE(QFile::exists(snapshotFile()));

    holder.closeWriteChannel(); // cat ends, and flock lets go
    ASSERT_TRUE(holder.waitForFinished());
    const std::optional<SharedQuorvelAuthSnapshot> snapshot = answer.get();
    reader.join();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->userId, kAdaUserId);
    // Waiting for another process is ordinary and must not be logged as a warning.
    EXPECT_FALSE(log.contains("WARN"));
}

// A lock file that cannot be opened (a folder stands in its place) is the one case in which the
// lock cannot be taken: a conditional clear keeps the snapshot, an explicit clear removes it
// without the lock.
TEST_F(SharedQuorvelAuthStorageTest, ALockThatCannotBeOpenedIsReportedByNameAndTheClearsGoOnWithoutIt)
{
    writeSnapshot(kAdaUserId, 5000);
    const QString lockFile = FileLock::lockPathFor(snapshotFile());
    // The remove also returns false when there was no lock file, which is fine; the path only has
    // to be free for the folder made next.
    ASSERT_TRUE(QFile::remove(lockFile) || !QFile::exists(lockFile));
    ASSERT_TRUE(QDir().mkdir(lockFile));
    // The folder has to go however the test ends, an early return from a failed ASSERT included,
    // because other tests take their lock at the same path.
    const auto restore = qScopeGuard([&] { QDir(lockFile).removeRecursively(); });

    try {
        readSharedSessionSnapshot();
        FAIL() << "read without the lock";
    } catch (const SharedQuorvelAuthStorageError &error) {
        EXPECT_EQ(error.kind(), SharedQuorvelAuthStorageError::Kind::lockOpenFailed);
        EXPECT_EQ(error.description(), "Could not open shared auth lock: Is a directory");
    }
    clearSharedSessionIfRefreshTokenMatches(QStringLiteral("disk-refresh"), "getValidAccessToken");
    EXPECT_TRUE(QFile::exists(snapshotFile()));
    EXPECT_TRUE(log.contains("[Auth] WARN: Could not take shared auth lock for getValidAccessToken: Could not open "
                             "shared auth lock: Is a directory. Preserving snapshot."));
    // Has to come after the conditional clear, which left the snapshot in place for this call to
    // remove.
    clearSharedSession("signOut");
    EXPECT_FALSE(QFile::exists(snapshotFile()));
    EXPECT_TRUE(log.contains("[Auth] WARN: Could not take shared auth lock for clear: Could not open shared auth lock: "
                             "Is a directory. Removing snapshot without lock."));
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot cleared for signOut."));
}

TEST_F(SharedQuorvelAuthStorageTest, AFolderThatCannotBeMadeIsReportedWithTheSystemsReason)
{
    ScratchDir scratch;
    QFile blocker(scratch.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        // blocker is a plain file, so no folder can be made beneath it, and the system's own text
        // for that error has to reach the description.
        SharedQuorvelAuthStorage::writePrivateFile("{}", scratch.filePath(QStringLiteral("blocker/Quorvel/snapshot.json")));
        FAIL() << "written under a plain file";
    } catch (const SharedQuorvelAuthStorageError &error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("Not a directory"))) << error.description().toStdString();
    }
}
