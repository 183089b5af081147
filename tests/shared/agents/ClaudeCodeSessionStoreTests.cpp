/*
 * Checks how a project's path leads to its transcript folder and how the JSONL files there are
 * listed, read as history and deleted. Most tests make a scratch project, write transcripts into
 * the folder that projectsDirectory names for it, and run the store's coroutines to their end with
 * runTask. The folder lies under the home directory and is derived from the project's path, so a
 * fresh scratch path keeps the tests' transcripts apart. The last test measures how long the event
 * loop is held up during reads.
 */
#include "shared/agents/ClaudeCodeSessionStore.h"

#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

using namespace quorvel;
namespace Store = quorvel::ClaudeCodeSessionStore;
using quorvel::testing::runTask;

namespace {

// Creates the parent folders first, since a project's transcript folder does not exist until
// something is written there. The QFile closes on return, so the store sees the complete bytes.
// The return type must stay void for ASSERT_TRUE to compile.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ClaudeCodeSessionStore, ProjectKeyAndFolder)
{
    // Slash, space, underscore and dot each become one hyphen, and a trailing slash adds none.
    // Accented letters are kept, so the rule is about letters and digits in general and not about
    // ASCII.
    EXPECT_EQ(Store::projectKey("/Users/editor/My Projects/Cut_A.2"), "-Users-editor-My-Projects-Cut-A-2");
    EXPECT_EQ(Store::projectKey("/Users/editor/My Projects/Cut_A.2/"), "-Users-editor-My-Projects-Cut-A-2");
    EXPECT_EQ(Store::projectKey(QString::fromUtf8("/Users/editor/Vid\u00e9os/\u00c9t\u00e9")),
              QString::fromUtf8("-Users-editor-Vid\u00e9os-\u00c9t\u00e9"));
    quorvel::testing::ScratchDir scratch;
    QDir().mkpath(scratch.filePath("real"));
    // The key comes from the resolved path, so a project opened through a link shares its sessions
    // with the real folder. The target is created first so that there is something to resolve.
    ASSERT_TRUE(QFile::link(scratch.filePath("real"), scratch.filePath("link")));
    EXPECT_EQ(Store::projectKey(scratch.filePath("link")), Store::projectKey(scratch.filePath("real")));
    EXPECT_EQ(Store::projectsDirectory("/a/b"), PlatformPaths::homeDirectory() + "/.claude/projects/-a-b");
}

TEST(ClaudeCodeSessionStore, TitlesAndSlugs)
{
    // Sixty characters is the longest title kept whole: the 61st is cut and replaced by an
    // ellipsis, giving 61 characters again.
    const QString sixty(60, QLatin1Char('a'));
    EXPECT_EQ(Store::sessionTitle(sixty, "x"), sixty);
    EXPECT_EQ(Store::sessionTitle(sixty + "b", "x"), sixty + QString::fromUtf8("\u2026"));
    // Text that is only white space counts as no title, and the first eight characters of the id
    // are used in its place.
    EXPECT_EQ(Store::sessionTitle(QStringLiteral("  \n "), "1234567890"), "Claude session 12345678");
    EXPECT_EQ(Store::sessionTitle(QStringLiteral("two\nlines"), "x"), "two lines");
    // The colon and the space after it give a single hyphen, and the closing exclamation mark
    // leaves none at the end.
    EXPECT_EQ(Store::slug(QStringLiteral("Fix the Intro: add B-roll!")), "fix-the-intro-add-b-roll");
    // The fraction adds its 250 ms to the whole second checked below. A time without a zone is
    // refused, because it names no definite instant.
    EXPECT_EQ(Store::timestampMillis(QStringLiteral("2025-01-31T23:59:59.250Z")), 1738367999250);
    EXPECT_EQ(Store::timestampMillis(QStringLiteral("2025-01-31T23:59:59Z")), 1738367999000);
    EXPECT_FALSE(Store::timestampMillis(QStringLiteral("2025-01-31T23:59:59")).has_value());
}

TEST(ClaudeCodeSessionStore, ListsReadsAndDeletesTranscripts)
{
    quorvel::testing::ScratchDir scratch;
    const QString project = scratch.filePath("project");
    QDir().mkpath(project);
    const QString folder = Store::projectsDirectory(project);
    // Seven lines, of which four become messages: U1, A1, the tool result and the line whose uuid
    // is a number. The sidechain line, the summary and the cut-off last line give none, yet the
    // times of the first two still count for the session.
    writeFile(folder + "/old.jsonl",
              R"({"type":"user","isSidechain":true,"timestamp":"2025-01-01T00:00:00Z","message":{"content":"side"}}
{"type":"user","timestamp":"2025-01-01T00:00:01Z","uuid":"U1","message":{"content":"Cut the intro"}}
{"type":"assistant","timestamp":"2025-01-01T00:00:02.5Z","uuid":"A1","message":{"model":"claude-x","content":[{"type":"text","text":"Done"},{"type":"tool_use","id":"T"}]}}
{"type":"user","timestamp":"2024-12-31T00:00:00Z","message":{"content":[{"type":"tool_result","tool_use_id":"T"}]}}
{"type":"summary","timestamp":"2025-01-01T00:00:03Z"}
{"type":"assistant","uuid":7,"message":{"model":"x","content":"a"},"message":{"content":"b"}}
{"type":"assistant", partial)");
    writeFile(folder + "/new.jsonl", R"({"type":"user","timestamp":"2025-02-01T00:00:00Z","message":{"content":"Newer"}})" "\n");
    writeFile(folder + "/notes.txt", "x");
    // Neither this file nor the text file may be listed: the extension is matched with its case.
    writeFile(folder + "/upper.JSONL", "x");

    const auto sessions = runTask(Store::listSessions(project));
    ASSERT_EQ(sessions.size(), 2);
    // The session with the later times comes first, whatever order the files were written in.
    EXPECT_EQ(sessions[0].id, "new");
    EXPECT_EQ(sessions[1].id, "old");
    EXPECT_EQ(sessions[1].title, "Cut the intro");
    EXPECT_EQ(sessions[1].slug, "cut-the-intro");
    EXPECT_EQ(sessions[1].version, "claude-code");
    EXPECT_EQ(sessions[1].directory, project);
    // Created is the time of the first line, even though that is a sidechain line, and not the
    // earliest time, which would be the tool result's in 2024. Updated is three seconds later,
    // from the summary line.
    EXPECT_EQ(sessions[1].time.created, 1735689600000);
    EXPECT_EQ(sessions[1].time.updated, 1735689603000);

    const auto history = runTask(Store::loadHistory("old", project));
    ASSERT_EQ(history.size(), 4);
    EXPECT_EQ(history[0].info.id, "U1");
    // A user message carries no completion time, while an assistant message takes its own
    // timestamp: 2.5 seconds past midnight gives the 602500 at the end of the value below.
    EXPECT_FALSE(history[0].info.time->completed.has_value());
    EXPECT_EQ(history[1].info.providerID, QStringLiteral("anthropic"));
    EXPECT_EQ(history[1].info.time->completed, 1735689602500);
    // The tool_use block of the same message leaves no part behind.
    EXPECT_EQ(history[1].parts, (QList<OpenCodeMessagePart>{{"text", QStringLiteral("Done")}}));
    EXPECT_EQ(history[1].info.modelID, QStringLiteral("claude-x"));
    // A user line that holds only a tool result stays in the history as a message without parts.
    EXPECT_TRUE(history[2].parts.isEmpty());
    // A uuid that is no string gets a fresh one; the last "message" of a line counts.
    EXPECT_EQ(QUuid::fromString(history[3].info.id).isNull(), false);
    // The first "message" of that line names a model, but the repeated key replaces the whole
    // object, so its model is gone along with its content.
    EXPECT_FALSE(history[3].info.modelID.has_value());
    EXPECT_EQ(history[3].parts, (QList<OpenCodeMessagePart>{{"text", QStringLiteral("b")}}));

    // Ids that are empty or contain path steps must fail with the same error kind as an id that
    // has no file.
    for (const QString &bad : {QStringLiteral("missing"), QStringLiteral("../old"), QStringLiteral(".."), QString()}) {
        try {
            runTask(Store::loadHistory(bad, project));
            ADD_FAILURE() << bad.toStdString();
        } catch (const Store::SessionStoreError &error) {
            EXPECT_EQ(error.kind(), Store::SessionStoreError::Case::sessionFileNotFound);
        }
    }
    // These bytes are not valid UTF-8, so reading the history throws instead of returning damaged
    // text.
    writeFile(folder + "/binary.jsonl", "\xFF\xFE");
    EXPECT_THROW(runTask(Store::loadHistory("binary", project)), Store::SessionStoreError);

    // Joined to the folder as it stands, this id would lead back to new.jsonl; the file must
    // survive, so the id is not followed as a path. Deleting an id that has no file is no error.
    runTask(Store::deleteSession("../" + Store::projectKey(project) + "/new", project));
    EXPECT_TRUE(QFile::exists(folder + "/new.jsonl"));
    runTask(Store::deleteSession("new", project));
    runTask(Store::deleteSession("never-there", project));
    EXPECT_FALSE(QFile::exists(folder + "/new.jsonl"));
}

// Listing and history read every transcript whole, however large: a line of hundreds of
// megabytes between a session's first and last lines changes neither its title nor its times
// nor its messages.
TEST(ClaudeCodeSessionStore, ATranscriptOfAnySizeIsListedAndReadWhole)
{
    quorvel::testing::ScratchDir scratch;
    const QString project = scratch.filePath("project");
    QDir().mkpath(project);
    const QString folder = Store::projectsDirectory(project);
    writeFile(folder + "/small.jsonl", R"({"type":"user","timestamp":"2025-01-01T00:00:00Z","message":{"content":"Small"}})" "\n");
    {
        // The block closes the file, and so writes out its buffer, before the store lists it.
        QDir().mkpath(folder);
        QFile huge(folder + "/huge.jsonl");
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(R"({"type":"user","timestamp":"2025-03-01T00:00:00Z","message":{"content":[{"type":"text","text":"Huge"}]}})" "\n");
        ASSERT_TRUE(huge.resize(huge.size() + 300 * 1024 * 1024)); // NUL bytes, without using the disk
        // Growing the file does not move the write position, so without the seek the assistant
        // line would land at the start of the gap.
        ASSERT_TRUE(huge.seek(huge.size()));
        // The leading newline ends the line of NUL bytes; without it the assistant line would be
        // part of that line and be lost with it.
        huge.write("\n" R"({"type":"assistant","timestamp":"2025-03-02T00:00:00Z","uuid":"A","message":{"model":"m","content":"Done"}})" "\n");
    }
    const auto sessions = runTask(Store::listSessions(project));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, "huge");
    EXPECT_EQ(sessions[0].title, "Huge");
    // Created and updated are exactly one day apart, taken from the lines on either side of the
    // 300 MiB gap, so both ends of the file must have been read.
    EXPECT_EQ(sessions[0].time.created, 1740787200000);
    EXPECT_EQ(sessions[0].time.updated, 1740873600000);
    EXPECT_EQ(sessions[1].id, "small");

    const auto history = runTask(Store::loadHistory("huge", project));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].parts, (QList<OpenCodeMessagePart>{{"text", QStringLiteral("Huge")}}));
    EXPECT_EQ(history[1].info.id, "A");
    EXPECT_EQ(history[1].info.modelID, QStringLiteral("m"));
    EXPECT_EQ(history[1].info.time->completed, 1740873600000);
    EXPECT_EQ(history[1].parts, (QList<OpenCodeMessagePart>{{"text", QStringLiteral("Done")}}));
}

// The lines a listing reads, one transcript each: its title and last time, or none when the
// transcript is not listed.
TEST(ClaudeCodeSessionStore, ListingReadsTheKeysOfEachLineAsADocumentWould)
{
    const QByteArray user = R"({"type":"user","timestamp":"2025-01-01T00:00:00Z","message":{"content":"First"}})" "\n";
    // A character cut between two pieces of the read (each a mebibyte): the file is still text.
    QByteArray straddling = R"({"type":"user","message":{"content":")";
    // The padding brings the text to 1048575 bytes, so the character's first byte is the last of
    // the first mebibyte and its second byte opens the next. The title is then sixty letters and
    // an ellipsis, well before the split character.
    straddling += QByteArray(1024 * 1024 - 1 - straddling.size(), 'a') + "\xC3\xA9" R"("}})" "\n";
    // Where a case adds the plain user line after an odd one, the title "First" shows that the odd
    // line was passed over. In the last two cases that good line comes first and does not help:
    // bytes that are not UTF-8 after it, or two bytes of a three-byte character at the end, keep
    // the whole file out of the list.
    const struct {
        const char *name;
        QByteArray transcript;
        std::optional<QString> title; // none: not listed
    } cases[] = {
        {"content string", user, "First"},
        {"blocks of other types and a text block",
         R"({"type":"user","message":{"content":[{"type":"image"},{"text":"untyped"},{"type":"text","text":"Second"}]}})" "\n", "Second"},
        {"an array holding a non-object gives no parts", R"({"type":"user","message":{"content":["x",{"type":"text","text":"No"}]}})" "\n" + user, "First"},
        {"the last of repeated keys counts", R"({"type":"assistant","message":{"content":"No"},"type":"user","message":{"content":"Last"}})" "\n", "Last"},
        {"a sidechain line is passed over", R"({"isSidechain":true,"type":"user","message":{"content":"Side"}})" "\n" + user, "First"},
        {"nested content is not the message's", R"({"type":"user","message":{"other":{"content":"Deep"},"content":[{"type":"text","text":"Top","x":{"type":"y"}}]}})" "\n", "Top"},
        {"lines that are not objects are skipped", "[1]\n\n  \r\n{\"type\":\"user\",\"message\":{\"content\":\"Bad\"} trailing\n" + user, "First"},
        {"a character across two pieces", straddling + user, QString(60, QLatin1Char('a')) + QString::fromUtf8("\u2026")},
        {"not UTF-8 anywhere", user + "\xFF\n", std::nullopt},
        {"a sequence cut at the end", user + "\xE2\x82", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each case, so its folder holds just the one transcript and the count
        // below can only be one or zero.
        quorvel::testing::ScratchDir scratch;
        const QString project = scratch.filePath("project");
        QDir().mkpath(project);
        writeFile(Store::projectsDirectory(project) + "/s.jsonl", c.transcript);
        const auto sessions = runTask(Store::listSessions(project));
        // Has to be an assertion that stops the test, since the next check reads the first
        // element.
        ASSERT_EQ(sessions.size(), c.title ? 1 : 0);
        if (c.title) {
            EXPECT_EQ(sessions[0].title, *c.title);
        }
    }
}

TEST(ClaudeCodeSessionStore, ABackendsQueriesWithAndWithoutItsProject)
{
    quorvel::testing::ScratchDir scratch;
    const QString project = scratch.filePath("project");
    QDir().mkpath(project);
    writeFile(Store::projectsDirectory(project) + "/cut.jsonl",
              R"({"type":"user","timestamp":"2025-01-01T00:00:01Z","uuid":"U1","message":{"content":"Cut the intro"}})" "\n");
    // A negative `messages` means that reading the history must throw; zero means an empty history
    // without an error.
    struct Row {
        const char *name;
        std::optional<QString> project;
        QString sessionId;
        int sessions;
        bool found;
        int messages;
    };
    // Without a project even an id that exists on disk finds nothing, and its history is empty.
    // With a project, an unknown id gives no session from sessionOf but an error from historyOf.
    const Row rows[] = {
        {"no project yet", std::nullopt, "cut", 0, false, 0},
        {"the project's session", project, "cut", 1, true, 1},
        {"an id the project does not hold", project, "other", 1, false, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runTask(Store::sessionsOf(row.project)).size(), row.sessions);
        const std::optional<OpenCodeCreateSessionResponse> session = runTask(Store::sessionOf(row.sessionId, row.project));
        EXPECT_EQ(session.has_value(), row.found);
        if (session) {
            EXPECT_EQ(session->title, "Cut the intro");
        }
        if (row.messages < 0)
            EXPECT_THROW(runTask(Store::historyOf(row.sessionId, row.project)), Store::SessionStoreError);
        else
            EXPECT_EQ(runTask(Store::historyOf(row.sessionId, row.project)).size(), row.messages);
    }
}

namespace {

// The longest the test's event loop went without turning while `task` ran, beside how long the
// task took: a timer ticks on the loop all along.
template <typename T>
std::pair<qint64, qint64> longestStallAndDuration(QCoro::Task<T> &&task)
{
    // Measures the gaps between timer ticks. The timer can fire only when the loop turns, so work
    // that blocks this thread shows up as one long gap.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // `restart` returns the time since the previous tick and begins the next gap in the same
        // call, so no time falls between two gaps.
        longest = std::max(longest, sinceTick.restart());
    });
    // With a tick every 5 ms, even an idle loop reports a gap of about that length.
    ticker.start(5);
    QElapsedTimer duration;
    duration.start();
    sinceTick.start();
    runTask(std::move(task));
    // Counts the stretch after the last tick. If the loop never turned, no tick came at all and
    // this one gap covers the whole run.
    longest = std::max(longest, sinceTick.elapsed());
    return {longest, duration.elapsed()};
}

QByteArray longTranscript(int megabytes)
{
    const QByteArray words = QByteArray("trim the intro and keep the beat ").repeated(30);
    QByteArray text;
    // The loop below stops at the first line that reaches the target, so the text runs over by
    // less than one line. A line is 990 bytes of words plus its JSON, so the extra 4096 bytes
    // spare a reallocation.
    text.reserve(megabytes * 1024 * 1024 + 4096);
    for (int line = 0; text.size() < megabytes * 1024 * 1024; ++line) {
        // Even lines are the user's and odd ones the assistant's, so the transcript opens with a
        // user line that can give it a title.
        const char *role = line % 2 ? "assistant" : "user";
        text += R"({"type":")" + QByteArray(role) + R"(","timestamp":"2025-01-01T00:00:00Z","uuid":"L)" + QByteArray::number(line)
            + R"(","message":{"model":"claude-x","content":[{"type":"text","text":")" + words + "\"}]}}\n";
    }
    return text;
}

} // namespace

// Transcripts run to tens of megabytes: reading one, or the titles of several, leaves the
// caller's event loop turning. The loop may be held up briefly, never for the read's length.
TEST(ClaudeCodeSessionStore, ReadingLongTranscriptsLeavesTheEventLoopTurning)
{
    quorvel::testing::ScratchDir scratch;
    const QString project = scratch.filePath("project");
    QDir().mkpath(project);
    const QString folder = Store::projectsDirectory(project);
    writeFile(folder + "/long.jsonl", longTranscript(12));
    for (int session = 0; session < 3; ++session)
        writeFile(folder + QStringLiteral("/other-%1.jsonl").arg(session), longTranscript(4));

    const auto [historyStall, historyDuration] = longestStallAndDuration(Store::loadHistory("long", project));
    // The bound is relative, so it does not depend on the machine's speed: the longest gap must
    // stay under half the run. A read done on the loop's own thread would make the two nearly
    // equal and fail.
    EXPECT_LT(historyStall * 2, historyDuration) << historyStall << " ms stalled in " << historyDuration << " ms";
    const auto [titlesStall, titlesDuration] = longestStallAndDuration(Store::sessionOf("long", project));
    EXPECT_LT(titlesStall * 2, titlesDuration) << titlesStall << " ms stalled in " << titlesDuration << " ms";
}
