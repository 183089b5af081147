/*
 * Tests how an event's identity becomes a key, how skip choices are kept under that key in a JSON
 * policy file, and how the choices are stamped onto the media manifest. The key tests are pure
 * text and path work; the rest run in a scratch workspace with the collation locale pinned. A
 * choice goes through Policy::write, which returns the updated policy, can be read back with
 * Policy::load, and reaches the manifest only when the restamp function is called.
 */
#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"
#include "shared/local-api/FCPMediaError.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace Policy = quorvel::EventAssetPreprocessingPolicy;

namespace {

// Blank text counts as absent, so a blank library falls through to the name and a blank name alone
// gives no key. Each form has its own prefix, which keeps an event known by name only apart from
// one of the same name in a library.
TEST(EventKeys, FollowTheFirstIdentityThatCanBeFormed)
{
    const QString home = PlatformPaths::homeDirectory();
    struct Case {
        const char *name;
        std::optional<QString> library;
        std::optional<QString> eventPath;
        std::optional<QString> eventName;
        std::optional<QString> key;
    };
    // In the first row the tilde is expanded to the home folder, the name is trimmed and
    // everything is lower-cased. In the second the "/./" and the closing slash disappear. The home
    // folder differs between machines, so that expected key is built at run time.
    const Case cases[] = {
        {"library and name", QStringLiteral("~/Movies/My Library.fcpbundle"), std::nullopt, QStringLiteral(" Interview Day 1 "),
         QStringLiteral("library-event-name:") + (home + QStringLiteral("/Movies/My Library.fcpbundle")).toLower()
             + QStringLiteral("#interview day 1")},
        {"event path", std::nullopt, QStringLiteral("/Libraries/A.fcpbundle/./Day1.fcpevent/"), QStringLiteral("  "),
         QStringLiteral("event-path:/libraries/a.fcpbundle/day1.fcpevent")},
        {"name only", QStringLiteral("  "), std::nullopt, QStringLiteral("B-Roll"), QStringLiteral("event-name:b-roll")},
        {"blank name only", std::nullopt, std::nullopt, QStringLiteral(" \n"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Policy::eventKey(c.library, c.eventPath, c.eventName), c.key);
    }
}

// A folder with the event extension is recognised in any letter case and needs neither name nor
// library. Otherwise the event's folder is the library path joined with the trimmed event name.
TEST(EventKeys, EventFolderOfAMediaFile)
{
    EXPECT_EQ(Policy::eventPathForAsset("/L/Lib.fcpbundle/Day1.FCPEVENT/Original Media/a.mov", std::nullopt, std::nullopt),
              QStringLiteral("/L/Lib.fcpbundle/Day1.FCPEVENT"));
    EXPECT_EQ(Policy::eventPathForAsset("/L/Lib.fcpbundle/Day 1/a.mov", QStringLiteral(" Day 1 "), QStringLiteral("/L/Lib.fcpbundle")),
              QStringLiteral("/L/Lib.fcpbundle/Day 1"));
    // "Day 1" is a text prefix of "Day 10", so the match has to end at a path separator; a plain
    // prefix test would give the wrong event.
    EXPECT_EQ(Policy::eventPathForAsset("/L/Lib.fcpbundle/Day 10/a.mov", QStringLiteral("Day 1"), QStringLiteral("/L/Lib.fcpbundle")),
              std::nullopt);
}

// The first list holds the asset's keys, the second the skipped ones. An asset without keys needs
// the explicit false, because "all of none" would otherwise be true and skip it.
TEST(EventKeys, AnAssetIsSkippedOnlyWhenAllItsEventsAre)
{
    EXPECT_FALSE(Policy::allEventKeysSkipped({}, {"a"}));
    EXPECT_FALSE(Policy::allEventKeysSkipped({"a"}, {}));
    EXPECT_FALSE(Policy::allEventKeysSkipped({"a", "b"}, {"a"}));
    EXPECT_TRUE(Policy::allEventKeysSkipped({"a", "b"}, {"b", "a", "c"}));
}

class EventPolicyStore : public ::testing::Test {
protected:
    void SetUp() override { Collation::pinLocale(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { Collation::unpinLocale(); }

    ScratchDir scratch;
    // Initialised from scratch, so it has to be declared after it.
    QString workspace = scratch.path();
};

// Loading must only read: the workspace folder for the policy may not appear as a side effect. The
// epoch date stands in for a policy that has never been updated.
TEST_F(EventPolicyStore, MissingFileIsTheEmptyPolicyAndCreatesNothing)
{
    const auto policy = Policy::load(workspace);
    EXPECT_EQ(policy.schemaVersion, 1);
    EXPECT_EQ(policy.updatedAt, QStringLiteral("1970-01-01T00:00:00Z"));
    EXPECT_TRUE(policy.skippedEventKeys.isEmpty());
    EXPECT_TRUE(policy.events.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(".quorvel")));
}

// Choosing Beach twice must leave one record. Taking back the choice for zoo removes its key from
// the skipped list but keeps its record with the status "required", so two events remain, sorted
// by name.
TEST_F(EventPolicyStore, ChoicesAreRecordedSortedAndNeverDropped)
{
    const QString library = QStringLiteral("/Libraries/Trip.fcpbundle");
    Policy::write(workspace, library, std::nullopt, QStringLiteral("zoo"), true);
    Policy::write(workspace, library, std::nullopt, QStringLiteral("Beach"), true);
    Policy::write(workspace, library, std::nullopt, QStringLiteral("Beach"), true);
    // The blank event path must be stored as no value at all, which the check on eventPath below
    // relies on.
    auto policy = Policy::write(workspace, library, QStringLiteral(" "), QStringLiteral("zoo"), false);

    EXPECT_EQ(policy.skippedEventKeys, QStringList{QStringLiteral("library-event-name:/libraries/trip.fcpbundle#beach")});
    ASSERT_EQ(policy.events.size(), 2);
    EXPECT_EQ(policy.events[0].eventName, QStringLiteral("Beach"));
    EXPECT_EQ(policy.events[1].assetPreprocessingStatus, QStringLiteral("required"));
    EXPECT_FALSE(policy.events[1].eventPath.has_value());

    const QByteArray file = fileBytes(scratch.filePath(".quorvel/fcp_event_asset_preprocessing_policy.json"));
    // Compares raw bytes, so the blanks around the colon and the unescaped slashes are part of the
    // expected file format.
    EXPECT_TRUE(file.contains(R"("library_path" : "/Libraries/Trip.fcpbundle")")) << file.toStdString();
    EXPECT_EQ(coding::decodeJson<QuorvelFCPEventAssetPreprocessingState>(file), policy);
    EXPECT_EQ(Policy::load(workspace), policy);

    // The skipped keys are in code-point order, a character beyond U+FFFF after U+FF46.
    Policy::write(workspace, std::nullopt, std::nullopt, QStringLiteral("😀"), true);
    // The emoji is U+1F600 and is held in UTF-16 as a pair that starts with D83D. Comparing 16-bit
    // units would put it before U+FF46; comparing code points puts it after.
    policy = Policy::write(workspace, std::nullopt, std::nullopt, QStringLiteral("ｆ"), true);
    EXPECT_EQ(policy.skippedEventKeys,
              (QStringList{QStringLiteral("event-name:ｆ"), QStringLiteral("event-name:😀"),
                           QStringLiteral("library-event-name:/libraries/trip.fcpbundle#beach")}));
}

// A policy file that does not decode is the caller's error and is not kept: the next load reads
// the file again. Any schema version is read, and keys the policy does not know are passed over.
TEST_F(EventPolicyStore, AFileThatDoesNotDecodeFailsTheLoadAndIsReadAgainNextTime)
{
    const QString file = scratch.filePath(".quorvel/fcp_event_asset_preprocessing_policy.json");
    // The last three bodies are valid JSON. Each lacks one required item or has it in the wrong
    // type, so they fail while decoding and not while parsing.
    const struct {
        const char *name;
        QByteArray body;
    } broken[] = {
        {"not JSON", "{"},
        {"no updated_at", R"({"schema_version":1,"skipped_event_keys":[],"events":[]})"},
        {"keys as text", R"({"schema_version":1,"updated_at":"x","skipped_event_keys":"a","events":[]})"},
        {"a record without its key",
         R"({"schema_version":1,"updated_at":"x","skipped_event_keys":[],"events":[{"event_name":"A","asset_preprocessing_status":"skipped","updated_at":"x"}]})"},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.body);
        EXPECT_ANY_THROW(Policy::load(workspace));
    }
    // Written over the last broken body at the same path, so a remembered failure would show up
    // here.
    writeBytes(file, R"({"schema_version":7,"updated_at":"2025-03-01T09:30:00Z","skipped_event_keys":["event-name:a"],"later":true,)"
                     R"("events":[{"event_key":"event-name:a","event_name":"A","asset_preprocessing_status":"skipped","updated_at":"x"}]})");
    const auto policy = Policy::load(workspace);
    EXPECT_EQ(policy.schemaVersion, 7);
    EXPECT_EQ(policy.skippedEventKeys, QStringList{QStringLiteral("event-name:a")});
    ASSERT_EQ(policy.events.size(), 1);
    // library_path is not in the record and is optional, unlike event_key, whose absence fails the
    // load above.
    EXPECT_FALSE(policy.events[0].libraryPath.has_value());
}

TEST_F(EventPolicyStore, AChoiceWithoutAnEventIdentityIsRefused)
{
    try {
        Policy::write(workspace, std::nullopt, std::nullopt, QStringLiteral("  "), true);
        // FAIL records the failure and returns from the test without throwing, so the catch below
        // cannot swallow it.
        FAIL() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("QuorvelFCPEventAssetPreprocessingPolicyStore"));
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), QStringLiteral("Cannot update Event asset preprocessing without an Event identity."));
    }
    // The refusal has to come before anything is created on disk.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(".quorvel")));
}

// The function returns the number of records it changed. Statuses are compared by meaning, so a
// record that differs only in spelling is neither counted nor rewritten.
TEST_F(EventPolicyStore, RestampChangesOnlyRecordsWhoseStatusDiffers)
{
    auto record = [&](const char *id, const char *event, std::optional<QString> status) {
        auto r = mediaRecord(QString::fromLatin1(id), QStringLiteral("/media/") + QLatin1String(id) + ".mov");
        r.libraryPath = QStringLiteral("/Libraries/Trip.fcpbundle");
        r.eventName = QString::fromLatin1(event);
        r.assetPreprocessingStatus = status;
        return r;
    };
    // Has the same library and event as the third record, so after Beach is skipped only the empty
    // key list can keep this one at "required".
    auto emptyKeys = record("0001", "Beach", QStringLiteral("skipped"));
    emptyKeys.eventKeys = QStringList{};                       // present but empty: always required
    auto spaced = record("0002", "Interviews", QStringLiteral("REQUIRED "));   // same status, other spelling
    auto skipped = record("0003", "Beach", QStringLiteral("required"));
    writeManifest(workspace, {emptyKeys, spaced, skipped});

    // No policy exists yet, so every record is due "required". The first record alone says
    // otherwise, which gives 1.
    EXPECT_EQ(Policy::restampMediaManifestPreprocessingStatus(workspace), 1);  // the empty key list is required
    Policy::write(workspace, QStringLiteral("/Libraries/Trip.fcpbundle"), std::nullopt, QStringLiteral("Beach"), true);
    const QByteArray before = fileBytes(MediaManifestFile::path(workspace));

    // Beach is now skipped, and only the third record goes from "required" to "skipped", which
    // again gives 1.
    EXPECT_EQ(Policy::restampMediaManifestPreprocessingStatus(workspace), 1);
    const auto state = MediaManifestFile::read(workspace);
    EXPECT_EQ(state.records[0].assetPreprocessingStatus, QStringLiteral("required"));
    EXPECT_EQ(state.records[1].assetPreprocessingStatus, QStringLiteral("REQUIRED "));
    EXPECT_EQ(state.records[2].assetPreprocessingStatus, QStringLiteral("skipped"));
    EXPECT_NE(fileBytes(MediaManifestFile::path(workspace)), before);

    const QByteArray after = fileBytes(MediaManifestFile::path(workspace));
    // With nothing to change the count is 0 and the file must stay the same byte for byte.
    EXPECT_EQ(Policy::restampMediaManifestPreprocessingStatus(workspace), 0);
    EXPECT_EQ(fileBytes(MediaManifestFile::path(workspace)), after);
}

} // namespace
