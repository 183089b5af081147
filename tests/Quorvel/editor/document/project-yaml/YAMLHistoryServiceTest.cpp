/*
 * Drives an undo history for YAML snapshots and checks the entry list with its cursor, the files
 * left on disk and the lines logged. Recording, undoing and redoing move one cursor along one
 * list, and a record made below the newest entry drops what lies after the cursor. Snapshot files
 * appear only once configurePersistence has accepted a folder, and waitForSnapshotWrites has to
 * come before the folder is read. The logging tests share a fixture that installs its own log sink
 * for the length of a test.
 */
#include "Quorvel/editor/document/project-yaml/YAMLHistoryService.h"

#include "platform/foundation/LogSink.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <functional>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Writes each entry as its label plus "+" when applied and "-" otherwise, so one comparison covers
// order, labels and states.
QStringList labels(const QList<YAMLHistoryEntry> &entries)
{
    QStringList result;
    for (const YAMLHistoryEntry &entry : entries)
        result.append(entry.actionLabel + (entry.state == YAMLHistoryEntry::State::applied ? "+" : "-"));
    return result;
}

TEST(YAMLHistoryService, UndoRedoAndBranchDropping)
{
    YAMLHistoryService history;
    // Counts callback runs for the total at the end. Calls that move nothing count as well: 5
    // records, 7 undos, 2 redos and 1 reset make 15, though one of the redos and two of the undos
    // have nothing to move.
    int published = 0;
    history.onEntriesChanged = [&](const QList<YAMLHistoryEntry> &) { ++published; };
    for (const char *label : {"A", "B", "C"})
        history.record(label, {}, {}, QStringLiteral("yaml %1").arg(label));
    // The cursor is the zero-based index of the newest applied entry: three records leave it at 2,
    // and it is -1 when nothing is applied.
    EXPECT_EQ(history.logic().cursorIndex, 2);
    EXPECT_EQ(history.latest()->actionLabel, "C");

    const QUuid cID = history.entries()[2].id;
    history.markUndo();
    history.markRedo();
    EXPECT_EQ(history.entries()[2].id, cID) << "redo restores the same entry";
    history.markRedo();
    EXPECT_EQ(labels(history.entries()), (QStringList{"A+", "B+", "C+"})) << "redo after the newest does nothing";

    history.markUndo();
    history.markUndo();
    EXPECT_EQ(labels(history.entries()), (QStringList{"A+", "B-", "C-"}));
    EXPECT_EQ(history.latest()->actionLabel, "A");
    // The cursor is at 0 here, so B and C are removed before D is appended and redo can't bring
    // them back. The list shrinks from 3 entries to 2 and the cursor lands on 1.
    history.record("D", {}, {}, "yaml D");
    EXPECT_EQ(labels(history.entries()), (QStringList{"A+", "D+"}));
    EXPECT_EQ(history.logic().cursorIndex, 1);

    history.markUndo();
    history.markUndo();
    // A and D are already undone, so this third undo finds nothing to move. Both stay in the list
    // until the next record drops them, which leaves E alone.
    history.markUndo();
    EXPECT_EQ(history.latest(), nullptr);
    history.record("E", {}, {}, "yaml E");
    EXPECT_EQ(labels(history.entries()), (QStringList{"E+"}));

    history.reset();
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_EQ(history.latest(), nullptr);
    history.markUndo();
    EXPECT_EQ(history.logic().cursorIndex, -1);
    EXPECT_EQ(published, 15);
}

TEST(YAMLHistoryService, KeepsEveryEntry)
{
    // The count includes the origin entry, so the cursor ends at 1004. A cap that discarded old
    // entries would lose the origin first, hence the check on the first label.
    constexpr int edits = 1005;
    YAMLHistoryService history;
    history.record("Origin Snapshot", {}, {{"isOrigin", "true"}}, "steps: []\n");
    for (int index = 1; index < edits; ++index)
        history.record(QString::number(index), {}, {}, QStringLiteral("steps: %1\n").arg(index));
    ASSERT_EQ(history.entries().size(), edits);
    EXPECT_EQ(history.entries().first().actionLabel, "Origin Snapshot");
    EXPECT_EQ(history.logic().cursorIndex, edits - 1);
    EXPECT_EQ(history.latest()->actionLabel, QString::number(edits - 1));
}

// Fixed widths make text order agree with number order: the time is padded to 13 digits and the
// counter to 20, the most a 64-bit unsigned value needs. Unpadded, counter 10 would sort before 9.
// A negative time is written as zeros, since a minus sign would upset the order.
TEST(YAMLHistorySnapshotPersistence, NamesSortByTimeThenCounter)
{
    struct Case {
        const char *name;
        qint64 milliseconds;
        std::uint64_t sequence;
        const char *prefix;
    };
    const Case cases[] = {
        {"1.5 s, counter 7", 1500, 7, "0000000001500-00000000000000000007-"},
        {"whole milliseconds", 2000, 1, "0000000002000-00000000000000000001-"},
        {"before 1970 counts as 1970", -5000, 2, "0000000000000-00000000000000000002-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        YAMLHistoryEntry entry;
        entry.id = QUuid("{0a1b2c3d-0000-4000-8000-00000000abcd}");
        entry.timestamp = QDateTime::fromMSecsSinceEpoch(c.milliseconds, Qt::UTC);
        EXPECT_EQ(YAMLHistorySnapshotPersistence::snapshotFileName(entry, c.sequence),
                  QString::fromLatin1(c.prefix) + "0A1B2C3D-0000-4000-8000-00000000ABCD.yaml");
    }
}

TEST(YAMLHistorySnapshotPersistence, KeepsTheNewestFilesAndLeavesOthersAlone)
{
    quorvel::testing::ScratchDir scratch;
    const QString folder = scratch.filePath("yaml-history");
    // A folder named like a snapshot, with something of its own inside, is never pruned.
    QDir().mkpath(folder + "/folder.yaml");
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeFile(folder + "/folder.yaml/inside.txt", "kept");
    writeFile(folder + "/notes.txt", "");
    // Links named like snapshots count as snapshots: the oldest is pruned, and pruning it removes
    // only the link, never the file it points to; the newest stays as one of the three kept.
    writeFile(scratch.filePath("elsewhere.yaml"), "elsewhere");
    ASSERT_TRUE(QFile::link(scratch.filePath("elsewhere.yaml"), folder + "/0000000000000-link.yaml"));
    ASSERT_TRUE(QFile::link(scratch.filePath("gone.yaml"), folder + "/9999999999999-link.yaml"));
    YAMLHistoryService history;
    history.configurePersistence(folder, 3);
    ASSERT_TRUE(history.persistenceConfiguration());
    // Two links and five snapshots compete for 3 places: the 9999999999999 link, 5 and 4 stay,
    // while the other link, 1, 2 and 3 go.
    for (const char *label : {"1", "2", "3", "4", "5"})
        history.record(label, {}, {}, QStringLiteral("steps: %1\n").arg(label));
    // Undo takes no snapshot number: the counter read at the end of the test is still 5, one for
    // each record made while persistence was on.
    history.markUndo();
    history.waitForSnapshotWrites();

    // The pattern asks for two hyphens, which snapshot names have and both link names lack.
    // Sorting by name means by time and then counter, so the texts come out oldest first.
    const QStringList kept = QDir(folder).entryList({"*-*-*.yaml"}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    QStringList texts;
    for (const QString &name : kept) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        texts.append(QString::fromUtf8(file.readAll()));
    }
    EXPECT_EQ(texts, (QStringList{"steps: 4\n", "steps: 5\n"}));
    EXPECT_FALSE(QFileInfo(folder + "/0000000000000-link.yaml").isSymLink());
    EXPECT_TRUE(QFileInfo(folder + "/9999999999999-link.yaml").isSymLink());
    QFile elsewhere(scratch.filePath("elsewhere.yaml"));
    ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
    EXPECT_EQ(elsewhere.readAll(), "elsewhere");
    EXPECT_TRUE(QFileInfo(folder + "/notes.txt").exists());
    EXPECT_TRUE(QFileInfo(folder + "/folder.yaml/inside.txt").exists());

    history.configurePersistence(std::nullopt);
    history.record("6", {}, {}, "x");
    EXPECT_EQ(history.persistenceSequence(), 5u) << "the counter rests while persistence is off";
}

TEST(YAMLHistorySnapshotPersistence, MaximumBelowOneCountsAsOne)
{
    quorvel::testing::ScratchDir scratch;
    YAMLHistoryService history;
    // A limit of -5 is stored as 1, so one of the two files written below remains. A limit of zero
    // would leave no snapshot at all.
    history.configurePersistence(scratch.filePath("h"), -5);
    ASSERT_TRUE(history.persistenceConfiguration());
    EXPECT_EQ(history.persistenceConfiguration()->maxSnapshots, 1);
    history.record("a", {}, {}, "a");
    history.record("b", {}, {}, "b");
    history.waitForSnapshotWrites();
    EXPECT_EQ(QDir(scratch.filePath("h")).entryList(QDir::Files).size(), 1);
}

} // namespace

namespace {

// The history's log lines.
class HistoryLog : public ::testing::Test {
protected:
    // The sink captures this, so TearDown has to replace it before the fixture is destroyed. Other
    // categories are filtered out, which lets the tests compare the complete list.
    void SetUp() override
    {
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            const std::lock_guard lock(mutex);
            if (category == QLatin1String("YAMLHistoryService"))
                lines.append(message);
        });
    }
    void TearDown() override { LogSink::install({}); }

    // Copies out and empties the list under one lock, so a line logged meanwhile lands in this
    // result or the next. Each call returns only what was logged since the one before.
    QStringList take()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }

    std::mutex mutex;
    QStringList lines;
};

TEST_F(HistoryLog, FailuresCarryTheSystemsReason)
{
    struct Case {
        const char *name;
        // Sets the failure up in the scratch folder and gives the start of the line it logs.
        std::function<QString(YAMLHistoryService &, const quorvel::testing::ScratchDir &)> fail;
    };
    const auto makeFile = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const Case cases[] = {
        {"the folder lies under a file",
         [&](YAMLHistoryService &history, const quorvel::testing::ScratchDir &scratch) {
             makeFile(scratch.filePath("plain"));
             const QString folder = scratch.filePath("plain/yaml-history");
             history.configurePersistence(folder, 3);
             // The case functions return a QString, and gtest's ASSERT macros work only in
             // functions returning void, so EXPECT is used here.
             EXPECT_FALSE(history.persistenceConfiguration());
             return "[YAMLHistoryService] ❌ Failed to configure persistence directory at " + folder + ": ";
         }},
        {"the folder's parent became a file",
         [&](YAMLHistoryService &history, const quorvel::testing::ScratchDir &scratch) {
             history.configurePersistence(scratch.filePath("project/yaml-history"), 3);
             EXPECT_TRUE(history.persistenceConfiguration());
             // The folder is accepted first and its parent is swapped for a plain file afterwards,
             // so the failure arises in the snapshot write and not in the configuration. The wait
             // below lets that write finish before its line is read.
             QDir(scratch.filePath("project")).removeRecursively();
             makeFile(scratch.filePath("project"));
             history.record("Move", {}, {}, "steps: []\n");
             history.waitForSnapshotWrites();
             return QStringLiteral("[YAMLHistoryService] ❌ Failed to persist YAML snapshot #1 to ");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::ScratchDir scratch;
        YAMLHistoryService history;
        const QString start = c.fail(history, scratch);
        const QStringList logged = take();
        ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
        EXPECT_TRUE(logged[0].startsWith(start)) << logged[0].toStdString();
        // This ending is the system's text for ENOTDIR, the error for a path that runs through a
        // plain file.
        EXPECT_TRUE(logged[0].endsWith(QStringLiteral(": Not a directory"))) << logged[0].toStdString();
    }
}

// The history's log lines while the "assets" debug category is on.
class AssetDeletionTrace : public HistoryLog {
protected:
    // Being a member, the override is in place before SetUp runs and lasts until after TearDown.
    LaunchEnvironment::ScopedOverride launch{{QStringLiteral("/opt/Quorvel.app/Contents/MacOS/Quorvel"),
                                              QStringLiteral("--log-debug-assets")},
                                             std::nullopt};
};

TEST_F(AssetDeletionTrace, RecordUndoAndRedoWriteTheBlock)
{
    YAMLHistoryService history;
    history.record("Move", {}, {}, "a");
    history.record("Trim", {}, {}, "b");
    history.markUndo();
    history.markUndo();
    // Discards the setup lines. Both entries are undone and the cursor is -1, so the next record
    // removes two entries and adds one: the block reports entries going from 2 to 1 and the cursor
    // from -1 to 0.
    take();

    const QUuid first = QUuid::fromString(QStringLiteral("{0A1B2C3D-0000-4000-8000-000000000001}"));
    const QUuid second = QUuid::fromString(QStringLiteral("{FFEEDDCC-0000-4000-8000-000000000002}"));
    history.record("Asset Deletion", {first, second}, {{"asset", "clip.mov"}}, "c");
    // Reads the list directly because latest() logs a line of its own when the newest entry is an
    // asset deletion, which would end up in the block compared next.
    const QString id = history.logic().entries.last().id.toString(QUuid::WithoutBraces).toUpper().left(8) + "...";
    EXPECT_EQ(take(), (QStringList{
                          "[YAMLHistoryService.record] \U0001F5D1\uFE0F RECORDING ASSET DELETION",
                          "  \u2514\u2500 Entry ID: " + id,
                          "  \u2514\u2500 Action: Asset Deletion",
                          "  \u2514\u2500 Affected Segments: 2",
                          "  \u2514\u2500 Segment IDs: 0A1B2C3D, FFEEDDCC",
                          "  \u2514\u2500 Metadata: {asset: clip.mov}",
                          "  \u2514\u2500 Entries: 2 \u2192 1",
                          "  \u2514\u2500 Cursor: -1 \u2192 0",
                          "  \u2514\u2500 \u26A0\uFE0F Truncated 2 entry/entries (branch divergence)",
                          "  \u2514\u2500 New Latest Entry: " + id + " (Asset Deletion)",
                          "[YAMLHistoryService.record] \u2705 ASSET DELETION RECORDED",
                      }))
        << take().join('\n').toStdString();

    // This call accounts for undo[0]; the ten lines after it come from markUndo.
    ASSERT_TRUE(history.latest());
    history.markUndo();
    const QStringList undo = take();
    ASSERT_EQ(undo.size(), 11);
    EXPECT_EQ(undo[0], "[YAMLHistoryService.latest] \U0001F50D Latest entry is ASSET DELETION (id: " + id
                           + ", state: applied, affected segments: 2)");
    EXPECT_EQ(undo[1], "[YAMLHistoryService.markUndo] \U0001F5D1\uFE0F UNDOING ASSET DELETION");
    EXPECT_EQ(undo[8], "  \u2514\u2500 Cursor: 0 \u2192 -1");
    EXPECT_EQ(undo[9], "  \u2514\u2500 New Latest Entry: nil (history empty or all undone)");
    EXPECT_EQ(undo[10], "[YAMLHistoryService.markUndo] \u2705 ASSET DELETION UNDONE");

    history.markRedo();
    EXPECT_EQ(take().last(), "[YAMLHistoryService.markRedo] \u2705 ASSET DELETION REDONE");
    // An ordinary action gets a single line in place of the block, even with the debug category
    // on.
    history.record("Move", {first}, {}, "d");
    EXPECT_EQ(take(), QStringList{"[YAMLHistoryService.record] Recording action: 'Move' (1 segment(s))"});
}

} // namespace
