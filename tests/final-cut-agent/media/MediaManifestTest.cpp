/*
 * Checks how a media manifest is written, read back, encoded and decoded. Fixture helpers build
 * one fully described record, a variant whose source file is gone, and a state wrapping any list
 * of them. The tests then either go through a scratch workspace on disk or stay in memory with
 * encode and decode. Many assertions look at the raw JSON instead of a round trip, because a
 * mistake shared by the writer and the reader would cancel out there. Failure tests edit valid
 * JSON, so each rejection can be traced to one change.
 */
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/WorkspaceError.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Baseline record that other fixtures copy and alter. It leaves containsFace, error and the source
// aliases unset, which the key-count test relies on.
QuorvelFCPMediaManifestRecord readyVideo()
{
    QuorvelFCPMediaManifestRecord record;
    record.id = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    record.shortID = record.id.left(8);
    record.eventAssetPath = QStringLiteral("Interviews/Take 1");
    record.reference = QStringLiteral("[FCP::Event::Asset::Interviews/Take 1#9f86d081]");
    record.displayName = QStringLiteral("Take 1");
    record.libraryPath = QStringLiteral("/Volumes/Media/Trip.fcpbundle");
    record.eventName = QStringLiteral("Interviews");
    record.eventNames = QStringList{QStringLiteral("Interviews")};
    record.assetPreprocessingStatus = QStringLiteral("required");
    record.sourcePath = QStringLiteral("/Volumes/Media/Take 1.mov");
    record.sourceURI = QStringLiteral("file:///Volumes/Media/Take%201.mov");
    record.resolvedPath = record.sourcePath;
    record.canonicalURI = record.sourceURI;
    record.timelineClipNames = QStringList{QStringLiteral("Take 1")};
    record.kind = QStringLiteral("video");
    record.inTimeline = true;
    record.inScope = true;
    record.status = QStringLiteral("ready");
    // The largest unsigned 64-bit value. It fits neither a signed 64-bit integer nor a double
    // exactly, so a detour through either would change the digits.
    record.sizeBytes = 18446744073709551615ULL;
    record.modifiedAt = QStringLiteral("2025-03-07T14:05:09Z");
    // Three parts joined by colons: the size in bytes, the modification time in Unix seconds
    // (1741356309 is 2025-03-07T14:05:09Z) and the first 12 characters of the id. Changing any of
    // those fields above means changing this text too.
    record.fingerprint = QStringLiteral("18446744073709551615:1741356309:9f86d081884c");
    record.summaryPath = QStringLiteral("asset_summaries/fcp_media/") + record.id + QStringLiteral("_summary_dir");
    return record;
}

QuorvelFCPMediaManifestRecord vanishedVideo()
{
    QuorvelFCPMediaManifestRecord record = readyVideo();
    record.status = QStringLiteral("missing");
    record.error = QStringLiteral("Source media file does not exist on disk.");
    // An explicit false, unlike the unset flag in readyVideo(), so tests can tell "no face" from
    // "not known".
    record.containsFace = false;
    // The copy starts with a size and a time, so both must be cleared for their keys to drop out
    // of the JSON.
    record.sizeBytes.reset();
    record.modifiedAt.reset();
    record.fingerprint = QStringLiteral("unknown-size:unknown-mtime:9f86d081884c");
    return record;
}

// Leaves schemaVersion at its default, which the empty-manifest test expects to be 1.
QuorvelFCPMediaManifestState stateOf(const QString &workspacePath, QList<QuorvelFCPMediaManifestRecord> records)
{
    QuorvelFCPMediaManifestState state;
    state.workspacePath = workspacePath;
    state.scope = QStringLiteral("library");
    state.updatedAt = QStringLiteral("2025-03-07T14:05:09Z");
    state.exportDegraded = false;
    state.records = std::move(records);
    return state;
}

nlohmann::json parsed(const QByteArray &bytes)
{
    return nlohmann::json::parse(bytes.toStdString());
}

QByteArray readManifestBytes(const QString &path)
{
    QFile file(path);
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failed
    // open the bytes are empty, and parsing them as JSON throws.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace

TEST(MediaManifest, EmptyMediaSetIsStillWrittenWithEveryTopLevelKey)
{
    ScratchDir workspace;
    const QuorvelFCPMediaManifestState state = stateOf(workspace.path(), {});
    MediaManifestFile::write(workspace.path(), state);

    // Spelled out by hand so that the location on disk is pinned independently of path().
    const QString path = workspace.filePath(QStringLiteral(".quorvel/fcp_media_manifest.json"));
    EXPECT_EQ(MediaManifestFile::path(workspace.path()), path);
    const nlohmann::json json = parsed(readManifestBytes(path));
    // Comparing whole objects also catches extra keys, while key order plays no part. The empty
    // list must appear as [] and not be left out.
    EXPECT_EQ(json, (nlohmann::json{{"schema_version", 1},
                                    {"workspace_path", workspace.path().toStdString()},
                                    {"scope", "library"},
                                    {"updated_at", "2025-03-07T14:05:09Z"},
                                    {"export_degraded", false},
                                    {"records", nlohmann::json::array()}}));
    const QuorvelFCPMediaManifestState read = MediaManifestFile::read(workspace.path());
    EXPECT_EQ(read, state);
    EXPECT_EQ(read.readyCount(), 0);
}

TEST(MediaManifest, FileIsPrettySortedWithSlashesUnescapedAndRoundTrips)
{
    ScratchDir workspace;
    const QuorvelFCPMediaManifestState state = stateOf(workspace.path(), {readyVideo(), vanishedVideo()});
    MediaManifestFile::write(workspace.path(), state);
    // A second write replaces the first whole.
    QuorvelFCPMediaManifestState second = state;
    // The second state is shorter than the first, so leftover bytes from the earlier write would
    // show up. The original state keeps both records for the in-memory round trip at the end.
    second.records.removeLast();
    MediaManifestFile::write(workspace.path(), second);

    const QByteArray bytes = readManifestBytes(MediaManifestFile::path(workspace.path()));
    EXPECT_FALSE(bytes.contains("\\/"));
    EXPECT_TRUE(bytes.contains("\"event_asset_path\" : \"Interviews/Take 1\"")) << bytes.toStdString();
    // Order is checked by byte position because nlohmann::json sorts object keys itself, so a
    // parsed document would hide the order in the file.
    EXPECT_LT(bytes.indexOf("\"export_degraded\""), bytes.indexOf("\"records\""));
    EXPECT_LT(bytes.indexOf("\"records\""), bytes.indexOf("\"schema_version\""));
    EXPECT_LT(bytes.indexOf("\"canonical_uri\""), bytes.indexOf("\"display_name\""));
    EXPECT_TRUE(bytes.contains("\"size_bytes\" : 18446744073709551615"));
    EXPECT_EQ(MediaManifestFile::read(workspace.path()), second);
    EXPECT_EQ(MediaManifestFile::decode(MediaManifestFile::encode(state)), state);
}

TEST(MediaManifest, VanishedFileRecordKeepsOnlyWhatIsKnown)
{
    const nlohmann::json record = parsed(MediaManifestFile::encode(stateOf(QStringLiteral("/w"), {vanishedVideo()})))["records"][0];
    EXPECT_EQ(record["status"], "missing");
    EXPECT_EQ(record["error"], "Source media file does not exist on disk.");
    EXPECT_EQ(record["contains_face"], false);
    EXPECT_FALSE(record.contains("size_bytes"));
    EXPECT_FALSE(record.contains("modified_at"));
    EXPECT_EQ(record["fingerprint"], "unknown-size:unknown-mtime:9f86d081884c");

    // A ready video leaves its face flag unknown and has no error; absent fields never read as null.
    const nlohmann::json ready = parsed(MediaManifestFile::encode(stateOf(QStringLiteral("/w"), {readyVideo()})))["records"][0];
    EXPECT_FALSE(ready.contains("contains_face"));
    EXPECT_FALSE(ready.contains("error"));
    EXPECT_FALSE(ready.contains("event_keys"));
    // The 16 required record keys plus 7 optional ones that have a value: library_path,
    // event_name, event_names, asset_preprocessing_status, size_bytes, modified_at and
    // fingerprint. source_aliases counts among the required keys, so it is written even when
    // empty.
    EXPECT_EQ(ready.size(), 23u);
}

TEST(MediaManifest, ReadyCountTakesOnlyTheExactLowerCaseWord)
{
    QList<QuorvelFCPMediaManifestRecord> records;
    // Only the first and last entries match, giving 2. Case is not folded, the leading space is
    // not trimmed, and an empty status does not count.
    for (const char *status : {"ready", "Ready", "READY", " ready", "missing", "", "ready"}) {
        QuorvelFCPMediaManifestRecord record = readyVideo();
        record.status = QString::fromUtf8(status);
        records.append(record);
    }
    EXPECT_EQ(stateOf(QStringLiteral("/w"), records).readyCount(), 2);
}

TEST(MediaManifest, OptionalKeysMayBeMissingOrNullAndUnknownKeysAreIgnored)
{
    nlohmann::json json = parsed(MediaManifestFile::encode(stateOf(QStringLiteral("/w"), {readyVideo()})));
    json.erase("export_degraded");
    json["schema_version"] = 2;
    json["written_by"] = "a newer writer";
    // A reference into the document, so the edits below reach the text that dump() produces.
    nlohmann::json &record = json["records"][0];
    record.erase("fingerprint");
    record.erase("asset_preprocessing_status");
    record["event_name"] = nullptr;
    record["size_bytes"] = nullptr;
    record["thumbnail"] = {{"width", 4}};

    const QuorvelFCPMediaManifestState state = MediaManifestFile::decode(QByteArray::fromStdString(json.dump()));
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_EQ(state.exportDegraded, std::nullopt);
    // Stops the test here on a wrong count, since the lines below index the first record.
    ASSERT_EQ(state.records.size(), 1);
    EXPECT_EQ(state.records[0].fingerprint, std::nullopt);
    EXPECT_EQ(state.records[0].assetPreprocessingStatus, std::nullopt);
    EXPECT_EQ(state.records[0].eventName, std::nullopt);
    EXPECT_EQ(state.records[0].sizeBytes, std::nullopt);
    EXPECT_EQ(state.records[0].eventNames, QStringList{QStringLiteral("Interviews")});
    EXPECT_EQ(state.readyCount(), 1);
}

TEST(MediaManifest, MissingRequiredKeyOrWrongTypeFailsTheWholeFile)
{
    const nlohmann::json good = parsed(MediaManifestFile::encode(stateOf(QStringLiteral("/w"), {readyVideo()})));
    // One way to break a valid manifest, with the error kind that decoding must report for it.
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &)> damage;
        coding::DecodingError::Kind kind;
    };
    using Kind = coding::DecodingError::Kind;
    std::vector<Case> cases;
    for (const char *key : {"id", "short_id", "reference", "event_asset_path", "display_name", "source_path",
                            "source_uri", "resolved_path", "canonical_uri", "timeline_clip_names", "source_aliases",
                            "kind", "in_timeline", "in_scope", "status", "summary_path"}) {
        // The key is captured by value because the lambda runs after this loop has ended.
        cases.push_back({key, [key](nlohmann::json &j) { j["records"][0].erase(key); }, Kind::keyNotFound});
    }
    for (const char *key : {"schema_version", "workspace_path", "scope", "updated_at", "records"})
        cases.push_back({key, [key](nlohmann::json &j) { j.erase(key); }, Kind::keyNotFound});
    // A required key holding null is reported differently from an absent one, whereas optional
    // keys accept both.
    cases.push_back({"null summary path", [](nlohmann::json &j) { j["records"][0]["summary_path"] = nullptr; },
                     Kind::valueNotFound});
    cases.push_back({"text flag", [](nlohmann::json &j) { j["records"][0]["in_timeline"] = "true"; }, Kind::typeMismatch});
    // For sizes, a JSON number that no unsigned integer can hold counts as corrupted data; a value
    // of another JSON type, such as text for a flag, is a type mismatch.
    cases.push_back({"negative size", [](nlohmann::json &j) { j["records"][0]["size_bytes"] = -1; }, Kind::dataCorrupted});
    cases.push_back({"fractional size", [](nlohmann::json &j) { j["records"][0]["size_bytes"] = 1.5; }, Kind::dataCorrupted});
    cases.push_back({"names not a list", [](nlohmann::json &j) { j["records"][0]["event_names"] = "Interviews"; },
                     Kind::typeMismatch});

    for (const Case &c : cases) {
        // A fresh copy per case keeps one damage from leaking into the next.
        nlohmann::json damaged = good;
        c.damage(damaged);
        try {
            MediaManifestFile::decode(QByteArray::fromStdString(damaged.dump()));
            // Reached only when decode accepts the damaged text. ADD_FAILURE is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const coding::DecodingError &error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.description().toStdString();
        }
    }
}

TEST(MediaManifest, ReadFailsForAMissingFileAndWriteStaysInsideTheWorkspace)
{
    ScratchDir workspace;
    EXPECT_ANY_THROW(MediaManifestFile::read(workspace.path()));

    ScratchDir elsewhere;
    // Makes .quorvel a link to a second directory, so the manifest's path looks local but resolves
    // outside the workspace. Without the link in place, the write below would have nothing to
    // refuse.
    ASSERT_TRUE(QFile::link(elsewhere.path(), workspace.filePath(QStringLiteral(".quorvel"))));
    try {
        MediaManifestFile::write(workspace.path(), stateOf(workspace.path(), {}));
        ADD_FAILURE() << "wrote through a link that leaves the workspace";
    } catch (const WorkspaceError &error) {
        EXPECT_EQ(error.errorCase(), WorkspaceError::Case::invalidWorkspacePath);
    }
    // Throwing is not enough: the refusal has to come before anything is created at the link's
    // target.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
