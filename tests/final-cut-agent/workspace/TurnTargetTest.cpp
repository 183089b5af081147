/*
 * Tests the small JSON file that remembers what a turn in a workspace should act on, and the
 * resolver that reads it. An update loads the state, or starts from an empty one, lets a callback
 * change it and writes it back. The resolver then goes down a ladder: the user's choice of the
 * whole library, the user's pinned project, the detected project, and finally the library. The
 * workspace metadata counts only while no file exists. A file that fails the strict reading stops
 * both updates and resolving.
 */
#include "WorkspaceTestSupport.h"

#include "final-cut-agent/workspace/FCPTargetFileStore.h"
#include "tests/testkit/TestEnvironment.h"

using namespace quorvel;
using namespace quorvel::testing;
using Resolver = QuorvelFinalCutProjectTargetResolver;
using Identity = Resolver::ProjectIdentity;

namespace {

// The event fields are fixed, so a test can check that they pass through the file and the resolver
// unchanged. The library name is "Trip" for every path, so only the path can tell two libraries
// apart.
Identity project(const QString &libraryPath, const QString &name, Resolver::Source source)
{
    return {libraryPath, QStringLiteral("Trip"), QStringLiteral("Day 1"), QStringLiteral("/events/day1"), name, source};
}

// Builds a stored project by hand, so that a test can give it a source the store would not write,
// or leave out one key. The default empty skipKey matches no field and leaves out nothing.
QByteArray projectJson(const QByteArray &source, const QByteArray &skipKey = {})
{
    QByteArray json = "{";
    const std::pair<QByteArray, QByteArray> fields[] = {
        {"libraryPath", "/L/Trip.fcpbundle"}, {"libraryName", "Trip"}, {"eventName", "Day 1"},
        {"eventPath", "/e"},                  {"projectName", "Cut"},  {"source", source}};
    for (const auto &[key, value] : fields) {
        if (key == skipKey)
            continue;
        // The size tells whether a field was written already: after "{" it is 1 and no comma is
        // needed. This also holds when the first field is the one left out.
        json += (json.size() > 1 ? ", \"" : "\"") + key + "\": \"" + value + "\"";
    }
    return json + "}";
}

FCPTargetFileStoreError loadError(const QString &workspace)
{
    return expectThrows<FCPTargetFileStoreError>([&] { FCPTargetFileStore::load(workspace); });
}

} // namespace

TEST(TurnTargetFile, FirstUpdateCreatesTheFile)
{
    ScratchDir scratch;
    // A missing file is a normal state and gives nullopt, not an error.
    EXPECT_EQ(FCPTargetFileStore::load(scratch.path()), std::nullopt);
    FCPTargetFileStore::update(scratch.path(), [](Resolver::State &state) { state.selectLibraryScope(); });
    const QByteArray bytes = readFile(scratch.filePath(QStringLiteral(".quorvel/fcp_target.json")));
    // The exact layout is fixed: sorted keys, two blanks of indentation, a blank before each colon
    // and no final newline. Projects that are not set are left out instead of being written as
    // null.
    EXPECT_EQ(bytes, QByteArray("{\n  \"schemaVersion\" : 1,\n  \"userSelectedLibraryScope\" : true\n}"));
    // Selecting the library again changes nothing but still rewrites the file.
    QFile::remove(scratch.filePath(QStringLiteral(".quorvel/fcp_target.json")));
    // With the file gone, this update starts from an empty state again and must produce the same
    // bytes.
    FCPTargetFileStore::update(scratch.path(), [](Resolver::State &state) { state.selectLibraryScope(); });
    EXPECT_EQ(readFile(scratch.filePath(QStringLiteral(".quorvel/fcp_target.json"))), bytes);
}

TEST(TurnTargetFile, StateChangesKeepTheirRungsApart)
{
    ScratchDir scratch;
    // The library name is derived from the path, "Trip.fcpbundle" giving "Trip", and the source is
    // set to manual.
    const Identity pin = Resolver::userSelectedIdentity(QStringLiteral("/Volumes/Media/Trip.fcpbundle"),
                                                        QStringLiteral("Day 1"), QStringLiteral("/e"),
                                                        QStringLiteral("Cut"));
    EXPECT_EQ(pin.libraryName, QStringLiteral("Trip"));
    EXPECT_EQ(pin.source, Resolver::Source::manual);
    const Identity detected = project(QStringLiteral("/Volumes/Media/Trip.fcpbundle"), QStringLiteral("Seen"),
                                      Resolver::Source::sdk);

    FCPTargetFileStore::update(scratch.path(), [](Resolver::State &state) { state.selectLibraryScope(); });
    // Pinning a project takes back the library choice made just before. The detection that follows
    // goes into a slot of its own and leaves the pin alone.
    FCPTargetFileStore::update(scratch.path(), [&](Resolver::State &state) { state.recordUserSetProject(pin); });
    FCPTargetFileStore::update(scratch.path(), [&](Resolver::State &state) { state.recordAffirmativeDetection(detected); });
    const auto state = FCPTargetFileStore::load(scratch.path());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->lastUserSetProject, pin);
    EXPECT_EQ(state->lastAffirmativelyDetectedProject, detected);
    EXPECT_FALSE(state->userSelectedLibraryScope);

    const QByteArray bytes = readFile(FCPTargetFileStore::fileLocation(scratch.path()));
    // Slashes are written plainly, without a backslash before them.
    EXPECT_TRUE(bytes.contains("\"libraryPath\" : \"/Volumes/Media/Trip.fcpbundle\"")) << bytes.toStdString();
    EXPECT_LT(bytes.indexOf("lastAffirmativelyDetectedProject"), bytes.indexOf("lastUserSetProject"));
    EXPECT_TRUE(bytes.contains("\"source\" : \"manual\""));

    // Choosing the library clears the pin, which would contradict it, but keeps the detection,
    // which is an observation and not a choice.
    FCPTargetFileStore::update(scratch.path(), [](Resolver::State &s) { s.selectLibraryScope(); });
    const auto library = FCPTargetFileStore::load(scratch.path());
    EXPECT_EQ(library->lastUserSetProject, std::nullopt);
    EXPECT_EQ(library->lastAffirmativelyDetectedProject, detected);
}

// Each broken file must give an error with the right case, the file's path and a precise detail,
// and must still be there unchanged after an attempted update.
TEST(TurnTargetFile, StrictReading)
{
    struct Case {
        const char *name;
        QByteArray json;
        FCPTargetFileStoreError::Case expected;
        const char *detail;
    };
    // Missing keys are named with their full path, as in 'lastUserSetProject.eventPath'. Sources
    // must match exactly: "Manual" and " sdk" are unknown, and the detail quotes them untrimmed.
    // When both projects have a bad source, the detected one is reported, although the pin comes
    // first in the JSON text.
    const Case cases[] = {
        {"no flag", "{\"schemaVersion\": 1}", FCPTargetFileStoreError::Case::corruptTargetFile,
         "Missing required key 'userSelectedLibraryScope'."},
        {"project without eventPath",
         "{\"schemaVersion\": 1, \"userSelectedLibraryScope\": false, \"lastUserSetProject\": " + projectJson("manual", "eventPath") + "}",
         FCPTargetFileStoreError::Case::corruptTargetFile, "Missing required key 'lastUserSetProject.eventPath'."},
        {"newer schema", "{\"schemaVersion\": 2, \"userSelectedLibraryScope\": false}",
         FCPTargetFileStoreError::Case::corruptTargetFile, "Unsupported schemaVersion 2."},
        {"source in other case",
         "{\"schemaVersion\": 1, \"userSelectedLibraryScope\": false, \"lastUserSetProject\": " + projectJson("Manual") + "}",
         FCPTargetFileStoreError::Case::unknownProjectSource, "Manual"},
        {"both sources bad: the detection is named",
         "{\"schemaVersion\": 1, \"userSelectedLibraryScope\": false, \"lastUserSetProject\": " + projectJson("x")
             + ", \"lastAffirmativelyDetectedProject\": " + projectJson(" sdk") + "}",
         FCPTargetFileStoreError::Case::unknownProjectSource, " sdk"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        const QString file = FCPTargetFileStore::fileLocation(scratch.path());
        writeFile(file, c.json);
        const FCPTargetFileStoreError error = loadError(scratch.path());
        EXPECT_EQ(error.errorCase(), c.expected) << c.name;
        EXPECT_EQ(error.path(), file) << c.name;
        EXPECT_EQ(error.detail(), QString::fromUtf8(c.detail)) << c.name;
        // An unreadable file is never replaced by an update.
        EXPECT_THROW(FCPTargetFileStore::update(scratch.path(), [](Resolver::State &s) { s.selectLibraryScope(); }),
                     FCPTargetFileStoreError);
        // Overwriting here would lose whatever the user had pinned, so the bytes must be the same
        // as before the update.
        EXPECT_EQ(readFile(file), c.json) << c.name;
    }

    ScratchDir scratch;
    // Strictness ends at unknown keys: they are ignored, and the rest reads as an empty state.
    writeFile(FCPTargetFileStore::fileLocation(scratch.path()),
              "{\"schemaVersion\": 1, \"userSelectedLibraryScope\": false, \"futureKey\": [1]}");
    EXPECT_EQ(FCPTargetFileStore::load(scratch.path()), Resolver::State{});
    EXPECT_EQ(FCPTargetFileStoreError::unknownProjectSource(QStringLiteral("/w/.quorvel/fcp_target.json"), QStringLiteral("Manual"))
                  .description(),
              QStringLiteral("Final Cut turn-target file at /w/.quorvel/fcp_target.json has an unrecognized project "
                             "source 'Manual'. Refusing to coerce it to a trusted priority rung."));
}

TEST(TurnTargetResolver, WorkspaceBindingRungWhileThereIsNoFile)
{
    ScratchDir scratch;
    const QString ws = scratch.path();
    // Even with neither file nor metadata there is a target, the library, and its source says that
    // the file played no part.
    EXPECT_EQ(Resolver::resolve(ws, std::nullopt, std::nullopt),
              (FCPResolvedTurnTarget{QStringLiteral("library"), {}, {}, {}, QStringLiteral("workspace_binding")}));

    // The context kind is trimmed and compared without letter case, so " Project " counts, and the
    // project name is trimmed as well. The result has no event path on this rung.
    auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/L"), std::nullopt, QDateTime::currentDateTimeUtc());
    metadata.host.contextKind = QStringLiteral(" Project ");
    metadata.host.projectName = QStringLiteral(" Intro ");
    metadata.host.eventName = QStringLiteral("Day 1");
    EXPECT_EQ(Resolver::resolve(ws, QStringLiteral("/L"), metadata),
              (FCPResolvedTurnTarget{QStringLiteral("project"), QStringLiteral("Intro"), QStringLiteral("Day 1"),
                                     std::nullopt, QStringLiteral("workspace_binding")}));
    // Both a project kind and a name that is not blank are needed. If either is missing, the
    // target falls back to the library.
    metadata.host.projectName = QStringLiteral("   ");
    EXPECT_EQ(Resolver::resolve(ws, QStringLiteral("/L"), metadata).kind, QStringLiteral("library"));
    metadata.host.projectName = QStringLiteral("Intro");
    metadata.host.contextKind.reset();
    EXPECT_EQ(Resolver::resolve(ws, QStringLiteral("/L"), metadata).kind, QStringLiteral("library"));

    // Once the file exists the binding no longer counts, even when the file holds nothing.
    metadata.host.contextKind = QStringLiteral("project");
    // Saving an empty state is enough to change the source from workspace_binding to library_only,
    // even though the metadata names a project again.
    FCPTargetFileStore::save(Resolver::State{}, ws);
    EXPECT_EQ(Resolver::resolve(ws, QStringLiteral("/L"), metadata),
              (FCPResolvedTurnTarget{QStringLiteral("library"), {}, {}, {}, QStringLiteral("library_only")}));
}

// Each case stores a state, resolves it against a bound library and checks which rung won. A
// project counts only if its library path equals the bound one after both are normalised.
TEST(TurnTargetResolver, RungsOfTheTargetFile)
{
    const QString libraryA = QStringLiteral("/Volumes/Media/A.fcpbundle");
    const QString libraryB = QStringLiteral("/Volumes/Media/B.fcpbundle");
    struct Case {
        const char *name;
        Resolver::State state;
        std::optional<QString> bound;
        QString kind;
        QString source;
        QString projectName;
    };
    Resolver::State both;
    both.recordAffirmativeDetection(project(libraryA, QStringLiteral("Seen"), Resolver::Source::axConfirmedByFilesystem));
    both.recordUserSetProject(project(libraryA, QStringLiteral("Pinned"), Resolver::Source::manual));
    // Choosing the library clears the pin copied from the state above. The detection recorded
    // afterwards does not undo that choice.
    Resolver::State libraryChosen = both;
    libraryChosen.selectLibraryScope();
    libraryChosen.recordAffirmativeDetection(project(libraryA, QStringLiteral("Seen"), Resolver::Source::sdk));
    // The detection fits the bound library B here, but the pin for A still comes first. A pin that
    // does not fit ends the search instead of letting the detection through.
    Resolver::State pinElsewhere;
    pinElsewhere.recordUserSetProject(project(libraryA, QStringLiteral("Pinned"), Resolver::Source::manual));
    pinElsewhere.recordAffirmativeDetection(project(libraryB, QStringLiteral("Seen"), Resolver::Source::sdk));
    // The stored path ends in "/./" and the bound one has blanks and a final slash; both normalise
    // to libraryA.
    Resolver::State detectionOnly;
    detectionOnly.recordAffirmativeDetection(project(libraryA + QStringLiteral("/./"), QStringLiteral("Seen"), Resolver::Source::sdk));
    // The detection slot with a manual source shows that the reported source is the stored one,
    // not one derived from the rung.
    Resolver::State detectedManual;
    detectedManual.recordAffirmativeDetection(project(libraryA, QStringLiteral("Seen"), Resolver::Source::manual));
    // The empty path equals a bound library of " ", which is blank after trimming. A bound library
    // that is absent altogether, as in the case with nullopt, matches nothing.
    Resolver::State emptyLibraryPath;
    emptyLibraryPath.recordAffirmativeDetection(project(QString(), QStringLiteral("Seen"), Resolver::Source::sdk));

    const Case cases[] = {
        {"library choice beats everything", libraryChosen, libraryA, QStringLiteral("library"), QStringLiteral("manual"), {}},
        {"pin beats detection", both, libraryA, QStringLiteral("project"), QStringLiteral("manual"), QStringLiteral("Pinned")},
        {"pin for another library hides the detection", pinElsewhere, libraryB, QStringLiteral("library"),
         QStringLiteral("library_only"), {}},
        {"detection with a differently spelled path", detectionOnly, QStringLiteral("  ") + libraryA + QStringLiteral("/ "),
         QStringLiteral("project"), QStringLiteral("sdk"), QStringLiteral("Seen")},
        {"letter case counts", detectionOnly, libraryA.toLower(), QStringLiteral("library"), QStringLiteral("library_only"), {}},
        {"no bound library", both, std::nullopt, QStringLiteral("library"), QStringLiteral("library_only"), {}},
        {"stored source reported as is", detectedManual, libraryA, QStringLiteral("project"), QStringLiteral("manual"),
         QStringLiteral("Seen")},
        {"two blank library paths match", emptyLibraryPath, QStringLiteral(" "), QStringLiteral("project"),
         QStringLiteral("sdk"), QStringLiteral("Seen")},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        // The state goes through the file, so each case also covers writing and strict reading.
        FCPTargetFileStore::save(c.state, scratch.path());
        const FCPResolvedTurnTarget target = Resolver::resolve(scratch.path(), c.bound, std::nullopt);
        EXPECT_EQ(target.kind, c.kind) << c.name;
        EXPECT_EQ(target.source, c.source) << c.name;
        // An absent project name and an empty one count as the same here, which lets the library
        // cases leave the name empty.
        EXPECT_EQ(target.projectName.value_or(QString()), c.projectName) << c.name;
        if (c.kind == QLatin1String("project")) {
            EXPECT_EQ(target.eventName, QStringLiteral("Day 1")) << c.name;
            EXPECT_EQ(target.eventPath, QStringLiteral("/events/day1")) << c.name;
        }
    }
}

// A file that can't be read must not pass for a missing one: resolving throws and does not fall
// back to the library. The stored flag would have given the library, but the schema version is
// refused first.
TEST(TurnTargetResolver, UnreadableFileFailsEveryResolution)
{
    ScratchDir scratch;
    writeFile(FCPTargetFileStore::fileLocation(scratch.path()), "{\"schemaVersion\": 3, \"userSelectedLibraryScope\": true}");
    const auto error = expectThrows<FCPTargetFileStoreError>(
        [&] { Resolver::resolve(scratch.path(), QStringLiteral("/L"), std::nullopt); });
    EXPECT_TRUE(error.description().endsWith(QStringLiteral(": Unsupported schemaVersion 3."))) << error.description().toStdString();
}

TEST(TurnTargetResolver, LibraryPathNormalisation)
{
    EXPECT_EQ(normalizedLibraryPath(QStringLiteral(" \n")), QString());
    // Dots are resolved and the final slash goes: "/a/./b/../Trip.fcpbundle/" loses ".", then
    // "b/..", and becomes "/a/Trip.fcpbundle".
    EXPECT_EQ(normalizedLibraryPath(QStringLiteral("/a/./b/../Trip.fcpbundle/")), QStringLiteral("/a/Trip.fcpbundle"));
    // Canonically equivalent spellings of "é" compare equal.
    EXPECT_EQ(normalizedLibraryPath(QStringLiteral("/caf\u00e9")), normalizedLibraryPath(QStringLiteral("/cafe\u0301")));
}
