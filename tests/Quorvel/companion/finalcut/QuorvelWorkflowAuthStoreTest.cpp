/*
 * Exercises the store that keeps one session in a file shared between processes: when a read
 * refreshes it, how the lock orders readers, how legacy copies are taken over, and how it is
 * cleared. Snapshots come from sessions issued by a fake service, so refreshes and revocations are
 * real requests that the tests count. stored() builds a snapshot in memory and store() writes it
 * under the lock; tests then read through readSession(), which may refresh, or updateSession(),
 * which hands back what is stored. The last test needs no service and covers the client's
 * in-memory storage and the recognition of token failures.
 */
#include "shared/workflow-auth/QuorvelWorkflowAuthClient.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthStore.h"
#include "platform/foundation/FileLock.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/Quorvel/companion/finalcut/TestFiles.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace Store = quorvel::QuorvelWorkflowAuthStore;

namespace {

const QString kAdaStoreId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The mask drops the file type and keeps the permission bits: a regular file with mode 0100600
// gives 0600.
mode_t modeOf(const QString &path)
{
    struct ::stat status{};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

class WorkflowAuthStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.addUser(kAdaStoreId, "ada@example.com", "Ada Lovelace");
        WorkflowAuthConfiguration::set(WorkflowAuthConfiguration{fake.baseURL(), FakeHostedServices::publicKey});
        clean();
    }
    void TearDown() override
    {
        clean();
        WorkflowAuthConfiguration::set(std::nullopt);
    }
    // Legacy copies have to go as well, because updateSession() adopts one when the shared file is
    // missing, and a leftover would appear as a session in the next test. Removing a file that is
    // not there does no harm.
    void clean()
    {
        QFile::remove(Store::sessionFileURL());
        for (const QString &legacy : Store::legacySessionFiles())
            QFile::remove(legacy);
    }

    // A stored snapshot of a real session of the fake service, written `age` seconds ago.
    QuorvelWorkflowAuthSnapshot stored(double lifetime, double age = 0)
    {
        // Nothing is written here. Callers can change the snapshot first, or put its bytes
        // somewhere else, before or instead of calling store().
        const auto tokens = fake.issueSession(kAdaStoreId, lifetime);
        QuorvelWorkflowAuthSnapshot snapshot;
        snapshot.userId = kAdaStoreId;
        snapshot.email = "ada@example.com";
        snapshot.name = QStringLiteral("Ada");
        snapshot.accessToken = tokens.accessToken;
        snapshot.refreshToken = tokens.refreshToken;
        snapshot.expiresAt = tokens.expiresAt;
        snapshot.writtenAt = now() - age;
        return snapshot;
    }

    void store(const QuorvelWorkflowAuthSnapshot &snapshot)
    {
        // The closure refers to the argument instead of copying it. That holds because runTask()
        // does not return until the write is done.
        auto write = [&]() -> QCoro::Task<void> {
            Store::write(snapshot);
            co_return;
        };
        runTask(QuorvelWorkflowSessionFileLock::withLock(write));
    }

    size_t refreshes() const { return fake.requestsTo("/auth/v1/token").size(); }

    FakeHostedServices fake;
};

} // namespace

TEST_F(WorkflowAuthStoreTest, RefreshRules)
{
    struct Case {
        const char *name;
        double lifetime;
        bool emptyToken;
        double age;
        double maximumAge;
        // When true, the age limit is left out of the decision and the expiry decides.
        bool onlyWhenExpiring;
        bool refreshes;
    };
    // The limit of 43200 s is twelve hours. The last two rows sit 60 s to either side of it, at
    // 43260 and 43140, so the time a run takes cannot tip the lower one over. The row aged 90000 s
    // is 25 hours old with a maximum of 0, yet is left alone because it may refresh only when
    // expiring.
    const Case cases[] = {
        {"valid and fresh", 3600, false, 0, 43200, false, false},
        {"expires within 60 s", 59, false, 0, 43200, false, true},
        {"empty token", 3600, true, 0, 43200, false, true},
        {"old but only when expiring", 3600, false, 90000, 0, true, false},
        {"older than the maximum age", 3600, false, 43260, 43200, false, true},
        {"well within the maximum age", 3600, false, 43140, 43200, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuorvelWorkflowAuthSnapshot snapshot = stored(c.lifetime, c.age);
        // This token still has an hour by its expiry time, so its being empty is the sole cause
        // for a refresh.
        if (c.emptyToken)
            snapshot.accessToken.clear();
        // A refresh answer brings new tokens, while this number can come only from the stored
        // snapshot. Finding it in the result shows that the old fields are carried over.
        snapshot.schemaVersion = 7;
        store(snapshot);
        const size_t before = refreshes();
        const QuorvelWorkflowAuthSnapshot result = runTask(Store::readSession(c.maximumAge, c.onlyWhenExpiring));
        EXPECT_EQ(refreshes() - before, c.refreshes ? 1u : 0u);
        if (c.refreshes) {
            EXPECT_NE(result.refreshToken, snapshot.refreshToken);
            EXPECT_EQ(result.schemaVersion, 7) << "a refresh keeps the schema version";
            EXPECT_EQ(result.userId, kAdaStoreId);
            // Reading the file again shows that the new tokens were saved as well as returned. The
            // service replaces the refresh token, so losing the new one would leave the file with
            // the old.
            EXPECT_EQ(runTask(Store::updateSession()), result) << "the refreshed snapshot was stored";
        } else {
            EXPECT_EQ(result, snapshot);
        }
    }
}

TEST_F(WorkflowAuthStoreTest, FileIsPrivateAndKeysAreLeftOutWhenAbsent)
{
    QuorvelWorkflowAuthSnapshot snapshot = stored(3600);
    // The avatar is never set by stored(), so with the name cleared both optional fields are
    // absent.
    snapshot.name.reset();
    store(snapshot);
    const QString path = Store::sessionFileURL();
    // Both the file and its folder are limited to their owner, as the file holds the tokens in
    // readable JSON.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).path()), 0700u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("\"name\"")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("avatarURLString"));
    EXPECT_FALSE(bytes.contains('\n')) << "compact JSON";
    // Keys left out on writing come back as absent values, so the snapshot survives the round trip
    // unchanged.
    EXPECT_EQ(runTask(Store::updateSession()), snapshot);
}

// A session file that grew with keys of other writers, large and nested, is read whole and its
// session used as it is.
TEST_F(WorkflowAuthStoreTest, ALargeSessionFileWithOtherKeysIsReadWhole)
{
    const QuorvelWorkflowAuthSnapshot snapshot = stored(3600);
    QByteArray bytes = snapshot.encoded();
    // The extra keys go in at index 1, directly after the opening brace, so the text has to start
    // with one.
    ASSERT_TRUE(bytes.startsWith('{'));
    // Adds a string of 1,100,000 bytes and a number inside 20 nested arrays. The trailing comma
    // joins them to the snapshot's own first key and keeps the JSON valid.
    bytes.insert(1, R"("notes":")" + QByteArray(1100 * 1000, 'n') + R"(","history":)" + QByteArray(20, '[') + "1"
                        + QByteArray(20, ']') + ",");
    store(snapshot);
    writeBytes(Store::sessionFileURL(), bytes);
    const size_t before = refreshes();
    EXPECT_EQ(runTask(Store::readSession(43200, false)), snapshot);
    EXPECT_EQ(refreshes(), before) << "the stored session is valid: nothing to refresh";
}

TEST_F(WorkflowAuthStoreTest, TwoReadersOfAnExpiringSessionRefreshOnce)
{
    store(stored(30));
    const size_t before = refreshes();
    std::optional<QuorvelWorkflowAuthSnapshot> first;
    std::optional<QuorvelWorkflowAuthSnapshot> second;
    // Both start before either finishes; the closure outlives the coroutine.
    auto both = [&]() -> QCoro::Task<void> {
        // A task starts running when it is called, not when it is awaited, so both reads are under
        // way before the first co_await. With 30 s left, either one alone would refresh.
        auto a = Store::readSession(0, true);
        auto b = Store::readSession(0, true);
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    runTask(both());
    // The reader that gets the lock second has to look at the file after the wait. Deciding from
    // an earlier look would send a second refresh and give the two different snapshots.
    EXPECT_EQ(refreshes() - before, 1u) << "the one who waited reads the other's new snapshot";
    EXPECT_EQ(first, second);
}

TEST_F(WorkflowAuthStoreTest, AReaderBehindASlowRefreshInAnotherProcessReadsItsSnapshot)
{
    store(stored(30));  // expiring: a reader refreshes it
    // Issued in advance and written beside the session file, not into it. The other process can
    // then finish its refresh with a plain move, which within one folder swaps the file in a
    // single step.
    const QuorvelWorkflowAuthSnapshot refreshed = stored(3600);
    const QString path = Store::sessionFileURL();
    const QString next = path + QStringLiteral(".next");
    const QString held = path + QStringLiteral(".held");
    QFile file(next);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(refreshed.encoded());
    file.close();
    // Another process takes the lock, spends longer than ten seconds on its refresh, puts its
    // snapshot in place and lets go.
    QProcess other;
    // The flock command holds the store's lock file while the shell runs. After the script, the
    // arguments are its $0, the marker to touch, the prepared snapshot and the session file.
    other.start(QStringLiteral("flock"), {FileLock::lockPathFor(path), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("touch \"$1\"; sleep 11; mv \"$2\" \"$3\""),
                                          QStringLiteral("sh"), held, next, path});
    // The marker appears once the other process has the lock. Starting the reader earlier could
    // let it win the lock and refresh by itself.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(held); })) << other.readAllStandardError().toStdString();
    const size_t before = refreshes();
    // The stored session had 30 s and is still expiring after the 11 s wait, so a reader that kept
    // to it would refresh. Reading the file after the wait finds the one with an hour left.
    EXPECT_EQ(runTask(Store::readSession(0, true)), refreshed);
    EXPECT_EQ(refreshes(), before) << "the waiting reader takes the other process's snapshot";
    other.waitForFinished();  // it may have ended while the reader's wait ran the event loop
    EXPECT_EQ(other.state(), QProcess::NotRunning);
    EXPECT_EQ(other.exitCode(), 0);
    QFile::remove(held);
}

TEST_F(WorkflowAuthStoreTest, RefusedRefreshLeavesTheFileAndIsATokenFailure)
{
    const QuorvelWorkflowAuthSnapshot snapshot = stored(10);
    // The fake service now refuses this token, and with 10 s left the read has to try it.
    fake.revokeRefreshToken(snapshot.refreshToken);
    store(snapshot);
    try {
        runTask(Store::readSession(0, true));
        FAIL() << "the refresh was refused";
    } catch (const std::exception &error) {
        EXPECT_TRUE(isRefreshTokenFailure(error)) << error.what();
    }
    // The stored session is left as it was, so a refused refresh does not by itself sign the user
    // out on disk.
    EXPECT_EQ(runTask(Store::updateSession()), snapshot);
}

TEST_F(WorkflowAuthStoreTest, MigratesTheNewestLegacyCopyAndRemovesThemAll)
{
    const QStringList legacy = Store::legacySessionFiles();
    ASSERT_EQ(legacy.size(), 3);
    QuorvelWorkflowAuthSnapshot older = stored(3600);
    // The two copies share their tokens and differ in date and email, so the email in the result
    // tells which one was chosen: 200 beats 100.
    older.writtenAt = 100;
    QuorvelWorkflowAuthSnapshot newer = older;
    newer.writtenAt = 200;
    newer.email = "new@example.com";
    writeBytes(legacy[0], older.encoded());
    writeBytes(legacy[1], newer.encoded());

    EXPECT_EQ(runTask(Store::updateSession()), newer);
    EXPECT_FALSE(QFileInfo::exists(legacy[0]));
    EXPECT_FALSE(QFileInfo::exists(legacy[1]));

    // With the shared file present, a legacy copy is removed whatever its date.
    QuorvelWorkflowAuthSnapshot newest = older;
    // Later than the 200 in the shared file, so choosing by date would pick this copy. The result
    // below is still the shared one.
    newest.writtenAt = 999;
    writeBytes(legacy[2], newest.encoded());
    EXPECT_EQ(runTask(Store::updateSession()), newer);
    EXPECT_FALSE(QFileInfo::exists(legacy[2]));

    writeBytes(legacy[0], "not json");
    // With the shared file gone, updateSession() has to turn to the legacy copy, which cannot be
    // decoded.
    QFile::remove(Store::sessionFileURL());
    EXPECT_ANY_THROW(runTask(Store::updateSession()));
    EXPECT_TRUE(QFileInfo::exists(legacy[0])) << "nothing is deleted after a decoding error";
}

TEST_F(WorkflowAuthStoreTest, ClearAndRevoke)
{
    EXPECT_NO_THROW(runTask(Store::clear())) << "a missing file is no error";
    EXPECT_TRUE(QFileInfo::exists(Store::sessionFileURL() + ".lock"));
    // The two reads treat an absent session differently: updateSession() reports it as an empty
    // value, readSession() as an error.
    EXPECT_EQ(runTask(Store::updateSession()), std::nullopt);
    EXPECT_ANY_THROW(runTask(Store::readSession(0, true))) << "no stored session";

    QuorvelWorkflowAuthSnapshot snapshot = stored(3600);
    store(snapshot);
    runTask(Store::clear());
    EXPECT_FALSE(QFileInfo::exists(Store::sessionFileURL()));

    // Counts requests to all endpoints, so a call to some other address would show up too.
    const size_t before = fake.requests().size();
    QuorvelWorkflowAuthSnapshot empty = snapshot;
    empty.refreshToken.clear();
    runTask(revokeWorkflowSession(empty));
    EXPECT_EQ(fake.requests().size(), before) << "no refresh token: no network";
    runTask(revokeWorkflowSession(snapshot));
    EXPECT_EQ(fake.requestsTo("/auth/v1/logout").size(), 1u);
    EXPECT_EQ(fake.requestsTo("/auth/v1/logout").front().query, "scope=local");
}

// A deletion that fails says why, in the system's own words.
TEST_F(WorkflowAuthStoreTest, AFailedDeletionCarriesTheSystemsReason)
{
    store(stored(3600));
    struct Row {
        const char *name;
        QString blocked; // made a folder with a file in it, which unlink cannot remove
        // Each row supplies the call that must fail. The second wraps updateSession() to drop its
        // result, so both fit the same type.
        std::function<QCoro::Task<void>()> run;
    };
    const QList<Row> rows = {
        {"clearing the shared file", Store::sessionFileURL(), [] { return Store::clear(); }},
        {"retiring a legacy copy", Store::legacySessionFiles().value(0),
         []() -> QCoro::Task<void> { co_await Store::updateSession(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString shared = Store::sessionFileURL();
        // A legacy copy is simply deleted when the shared file is present, so the second row needs
        // one in place. In the first row the shared path is itself the one blocked.
        if (row.blocked != shared)
            store(stored(3600));
        // The plain file has to go first, since the next line needs a folder of the same name to
        // put its file in.
        QFile::remove(row.blocked);
        writeBytes(row.blocked + "/inside", "x");
        try {
            runTask(row.run());
            // Records the failure without leaving the test, so the folder is still removed below.
            ADD_FAILURE() << "no error";
        } catch (const std::exception &error) {
            // EISDIR is what Linux reports for unlink on a folder, so its text in the message
            // shows that the system's error was passed on.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(std::strerror(EISDIR))))
                << error.what();
        }
        // clean() removes files, not folders, so this one would stay in the way of later tests.
        QDir(row.blocked).removeRecursively();
    }
}

TEST(WorkflowAuthClientTest, ClientsShareNothingAndTokenFailuresAreRecognised)
{
    QuorvelWorkflowEphemeralAuthStorage first;
    QuorvelWorkflowEphemeralAuthStorage second;
    first.store(workflowAuthStorageKey, "session");
    EXPECT_EQ(first.retrieve(workflowAuthStorageKey), QByteArray("session"));
    EXPECT_EQ(second.retrieve(workflowAuthStorageKey), std::nullopt);
    first.remove(workflowAuthStorageKey);
    // Removing a key that is already gone is allowed.
    first.remove(workflowAuthStorageKey);
    EXPECT_EQ(first.retrieve(workflowAuthStorageKey), std::nullopt);
    EXPECT_EQ(makeWorkflowAuthClient()->cachedSession(), std::nullopt) << "a new client has no session";

    struct Case {
        const char *name;
        std::exception_ptr error;
        bool failure;
    };
    // The second row shows that a service error is judged by its code: its message names the
    // refresh token, yet it does not count. An error of another type is matched by its text,
    // whatever the case of the letters.
    const Case cases[] = {
        {"session expired", std::make_exception_ptr(HostedAuthError::service(400, "session_expired", "x")), true},
        {"user not found", std::make_exception_ptr(HostedAuthError::service(400, "user_not_found", "Invalid Refresh Token")), false},
        {"other error naming the token", std::make_exception_ptr(std::runtime_error("Oops: INVALID REFRESH TOKEN here")), true},
        {"network error", std::make_exception_ptr(HostedAuthError::network("offline")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isRefreshTokenFailure(c.error), c.failure);
    }
}
