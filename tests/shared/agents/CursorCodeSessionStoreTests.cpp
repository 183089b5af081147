/*
 * Checks how saved Cursor transcripts become sessions and conversations. The tests write JSON
 * lines where transcriptPath says, then read them back through listSessions, sessionInfo and
 * visibleMessages. These treat trouble differently: a missing transcript is nullopt to sessionInfo
 * but an error to visibleMessages, and one that is not UTF-8 text is left out of the list but
 * fails the other two.
 */
#include "shared/agents/CursorCodeSessionStore.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>

#include <gtest/gtest.h>

using namespace quorvel;
namespace CursorStore = quorvel::CursorCodeSessionStore;

namespace {

class CursorCodeSessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override { m_project = QDir(m_scratch.path()).filePath(QStringLiteral("My Project")); QDir().mkpath(m_project); }

    // Stores a session's transcript, replacing an earlier one. The session has a folder of its
    // own, which must be made first because opening a QFile does not create folders.
    void write(const QString &sessionId, const QByteArray &lines)
    {
        const QString path = CursorStore::transcriptPath(sessionId, m_project);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
    }

    quorvel::testing::ScratchDir m_scratch;
    QString m_project;
};

// Builds one transcript line. The content goes in as raw JSON, so a plain string has to bring its
// own quotes; a caller can thus also pass an array or bytes that are not valid text.
QByteArray line(const char *role, const QByteArray &content)
{
    return QByteArray(R"({"role":")") + role + R"(","message":{"content":)" + content + "}}\n";
}

} // namespace

TEST_F(CursorCodeSessionStoreTest, projectKeysKeepEverythingButSlashesAndSpaces)
{
    EXPECT_EQ(CursorStore::projectKey(QStringLiteral("/Users/editor/My Project/")), QStringLiteral("Users-editor-My-Project"));
    EXPECT_EQ(CursorStore::projectKey(QStringLiteral("/Users/editor/site.final")), QStringLiteral("Users-editor-site.final"));
    // The key is built from the path a link leads to, so a project opened through the link finds
    // the same transcripts.
    const QString link = QDir(m_scratch.path()).filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_project, link));
    EXPECT_EQ(CursorStore::projectKey(link), CursorStore::projectKey(m_project));
}

TEST_F(CursorCodeSessionStoreTest, theConversationShowsEachTurnsLastAnswer)
{
    // A1 comes before any question and is still shown. The turn of Q1 then has A2, a tool call
    // without text, A3 and, after a blank question that opens no new turn, "A" and " 4" joined;
    // just this last answer is kept. The broken line and the question given as an array of bare
    // strings are skipped.
    write(QStringLiteral("s1"), line("assistant", R"("A1")") + line("user", R"("Q1")") + line("assistant", R"("A2")")
                                    + line("assistant", R"([{"type":"tool_use","name":"x"}])") + line("assistant", R"("A3")")
                                    + line("user", R"("   ")") + line("assistant", R"([{"type":"text","text":"A"},{"type":"text","text":" 4"}])")
                                    + "\n{broken\n" + line("user", R"(["Q2"])") + line("user", R"("Q2")"));
    const QList<OpenCodeMessageResponse> messages = quorvel::testing::runTask(CursorStore::visibleMessages(QStringLiteral("s1"), m_project));
    QStringList shown;
    for (const auto &message : messages)
        shown << message.info.role + QLatin1Char(':') + *message.parts.first().text;
    EXPECT_EQ(shown, (QStringList{"assistant:A1", "user:Q1", "assistant:A 4", "user:Q2"}));
    EXPECT_EQ(messages[1].info.id, QStringLiteral("s1-1-user"));
    EXPECT_EQ(messages[2].info.modelID, QStringLiteral("composer-2.5"));
    // Times follow the order of the shown messages: Q1 and "A 4" are neighbours in the result, so
    // they differ by 1 although they are five transcript lines apart.
    EXPECT_EQ(messages[2].info.time->created - messages[1].info.time->created, 1);
    EXPECT_EQ(messages[2].info.time->completed, messages[2].info.time->created);

    EXPECT_THROW(quorvel::testing::runTask(CursorStore::visibleMessages(QStringLiteral("missing"), m_project)), CursorStore::SessionStoreError);
    // Two dots would name a parent folder, so they are refused as a session id.
    EXPECT_THROW(quorvel::testing::runTask(CursorStore::visibleMessages(QStringLiteral(".."), m_project)), CursorStore::SessionStoreError);
}

TEST_F(CursorCodeSessionStoreTest, sessionsAreTitledListedNewestFirstAndDeletedByFolder)
{
    const QString sixty(60, QLatin1Char('x'));
    EXPECT_EQ(CursorStore::sessionTitle(sixty, QStringLiteral("id")), sixty);
    // The limit is 60 characters: 61 are cut to 57 and three dots, which makes 60 again.
    EXPECT_EQ(CursorStore::sessionTitle(sixty + QLatin1Char('y'), QStringLiteral("id")), QString(57, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(CursorStore::sessionTitle(QStringLiteral("two\nlines"), QStringLiteral("id")), QStringLiteral("two lines"));
    // Without a title the first 8 characters of the id are used, giving "Cursor session 1A2B3C4D".
    // The slug lowers the case and joins the words with dashes; a text with no usable character
    // falls back to a fixed slug.
    EXPECT_EQ(CursorStore::slug(CursorStore::sessionTitle(std::nullopt, QStringLiteral("1A2B3C4D-rest"))), QStringLiteral("cursor-session-1a2b3c4d"));
    EXPECT_EQ(CursorStore::slug(QStringLiteral("?!")), QStringLiteral("cursor-session"));

    write(QStringLiteral("old"), line("user", R"("First cut")"));
    write(QStringLiteral("new"), line("assistant", R"("only an answer")"));
    {
        // The old file is dated back by a day, since two files written in a row could share a time
        // and leave the order open. setFileTime needs an open file, and the block closes it before
        // the listing.
        QFile old(CursorStore::transcriptPath(QStringLiteral("old"), m_project));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    }
    const QString transcripts = QFileInfo(QFileInfo(CursorStore::transcriptPath(QStringLiteral("old"), m_project)).path()).path();
    // Neither a loose file nor an empty or hidden folder may count as a session, so the list must
    // stay at 2.
    QFile stray(transcripts + QStringLiteral("/stray.jsonl"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    QDir().mkpath(transcripts + QStringLiteral("/empty-session"));
    QDir().mkpath(transcripts + QStringLiteral("/.hidden"));

    const QList<OpenCodeCreateSessionResponse> sessions = quorvel::testing::runTask(CursorStore::listSessions(m_project));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, QStringLiteral("new"));
    // An answer is not used as a title. With no question the id stands in, whole here as it has
    // fewer than 8 characters.
    EXPECT_EQ(sessions[0].title, QStringLiteral("Cursor session new"));
    EXPECT_EQ(sessions[1].title, QStringLiteral("First cut"));
    EXPECT_EQ(sessions[1].slug, QStringLiteral("first-cut"));
    EXPECT_EQ(sessions[1].directory, m_project);
    EXPECT_EQ(quorvel::testing::runTask(CursorStore::sessionInfo(QStringLiteral("absent"), m_project)), std::nullopt);

    // Two dots must not delete the folder above the transcripts, and an unknown id must pass
    // without an error.
    quorvel::testing::runTask(CursorStore::deleteSession(QStringLiteral(".."), m_project));
    quorvel::testing::runTask(CursorStore::deleteSession(QStringLiteral("nothing-here"), m_project));
    EXPECT_TRUE(QFileInfo::exists(transcripts));
    quorvel::testing::runTask(CursorStore::deleteSession(QStringLiteral("old"), m_project));
    EXPECT_EQ(quorvel::testing::runTask(CursorStore::listSessions(m_project)).size(), 1);
}

// A transcript past any size a whole read would take is still listed, titled by its first
// question, and one that is not UTF-8 text is not.
TEST_F(CursorCodeSessionStoreTest, aTranscriptOfAnySizeIsListedWithItsTitle)
{
    write(QStringLiteral("huge"), line("assistant", R"("hello")") + line("user", R"([{"type":"text","text":"Huge cut"}])"));
    {
        QFile huge(CursorStore::transcriptPath(QStringLiteral("huge"), m_project));
        ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
        ASSERT_TRUE(huge.resize(huge.size() + 300 * 1024 * 1024)); // NUL bytes, without using the disk
        // The position is still at the start, so without the seek the write would replace the
        // first lines. The leading line feed ends the run of NUL bytes, which puts the later
        // question on a line of its own; it must not become the title.
        ASSERT_TRUE(huge.seek(huge.size()));
        huge.write("\n" + line("user", R"("later")"));
    }
    // The byte FF does not occur in UTF-8. The list drops such a transcript without failing for
    // the others.
    write(QStringLiteral("binary"), line("user", "\"\xFF\""));
    const QList<OpenCodeCreateSessionResponse> sessions = quorvel::testing::runTask(CursorStore::listSessions(m_project));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, QStringLiteral("huge"));
    EXPECT_EQ(sessions[0].title, QStringLiteral("Huge cut"));
    EXPECT_EQ(quorvel::testing::runTask(CursorStore::sessionInfo(QStringLiteral("huge"), m_project))->title, QStringLiteral("Huge cut"));
}

// A file system that keeps no creation dates (here a transcript linked to a kernel file) gives the
// session the current time as its creation and the modification date as its update.
TEST_F(CursorCodeSessionStoreTest, aTranscriptWithoutACreationDateWasCreatedNow)
{
    const QString kernelFile = QStringLiteral("/proc/version");
    ASSERT_FALSE(QFileInfo(kernelFile).birthTime().isValid());
    const QString path = CursorStore::transcriptPath(QStringLiteral("undated"), m_project);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(kernelFile, path));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const std::optional<OpenCodeCreateSessionResponse> session =
        quorvel::testing::runTask(CursorStore::sessionInfo(QStringLiteral("undated"), m_project));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // The kernel file holds no JSON line, yet a record comes back, so lines that do not parse are
    // no failure here.
    ASSERT_TRUE(session);
    EXPECT_GE(session->time.created, before);
    EXPECT_LE(session->time.created, after);
    EXPECT_LE(session->time.updated, session->time.created);
}

// A transcript that is there but cannot be read fails its record with the read error itself, and
// its conversation as this store's unreadable session carrying that error's words.
TEST_F(CursorCodeSessionStoreTest, anUnreadableTranscriptFailsWithItsReadError)
{
    const QString folderPath = CursorStore::transcriptPath(QStringLiteral("folder"), m_project);
    // A folder is made at the very path of the transcript file, so something is there that cannot
    // be read as a file.
    QDir().mkpath(folderPath);
    write(QStringLiteral("binary"), line("user", "\"\xFF\""));
    const struct {
        const char *name;
        QString readError;
    } cases[] = {
        {"folder", QStringLiteral("Refusing to read %1: it is not a regular file").arg(folderPath)},
        {"binary", QStringLiteral("the transcript is not UTF-8 text")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString sessionId = QString::fromLatin1(entry.name);
        // The first matching handler wins, so SessionStoreError stands ahead of std::exception to
        // tell a wrapped error from the bare one. ADD_FAILURE does not return, so the second half
        // runs in any case.
        try {
            quorvel::testing::runTask(CursorStore::sessionInfo(sessionId, m_project));
            ADD_FAILURE() << "sessionInfo read an unreadable transcript";
        } catch (const CursorStore::SessionStoreError &error) {
            ADD_FAILURE() << "sessionInfo wrapped the read error: " << error.what();
        } catch (const std::exception &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), entry.readError);
        }
        try {
            quorvel::testing::runTask(CursorStore::visibleMessages(sessionId, m_project));
            ADD_FAILURE() << "visibleMessages read an unreadable transcript";
        } catch (const CursorStore::SessionStoreError &error) {
            EXPECT_EQ(error.kind(), CursorStore::SessionStoreError::Case::malformedSessionFile);
            EXPECT_EQ(error.description(), QStringLiteral("Cursor session ") + sessionId + QStringLiteral(" is unreadable: ") + entry.readError);
        }
    }
}

// A transcripts folder that is there but cannot be listed fails the list with the listing error;
// only a missing one lists as no sessions.
TEST_F(CursorCodeSessionStoreTest, aTranscriptsFolderThatCannotBeListedFailsTheList)
{
    EXPECT_TRUE(quorvel::testing::runTask(CursorStore::listSessions(m_project)).isEmpty());
    const QString transcripts = QFileInfo(QFileInfo(CursorStore::transcriptPath(QStringLiteral("s"), m_project)).path()).path();
    // Just the parent is created, which leaves the folder's own name free for the plain file put
    // there.
    QDir().mkpath(QFileInfo(transcripts).path());
    QFile file(transcripts);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    try {
        quorvel::testing::runTask(CursorStore::listSessions(m_project));
        ADD_FAILURE() << "a file in place of the transcripts folder listed";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorNumber(), ENOTDIR);
        EXPECT_TRUE(error.description().contains(QStringLiteral("Not a directory"))) << error.description().toStdString();
    }
}
