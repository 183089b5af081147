/*
 * Builds small trees of fake host objects and checks how FCPSensorCore turns them into a project
 * or library binding, folder paths and diagnostics text. The tests rearrange the objects a
 * HostScene supplies and call the core's functions directly, with no sensor or clock in between.
 * Library bundles are real folders in a scratch directory, because the workspace tests go through
 * links and folders that exist. The core also remembers how it last found a sequence, outside
 * these objects, so a new scene starts by clearing that memory.
 */
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace quorvel {
namespace {

using Kind = FCPXObject::Kind;
namespace Core = FCPSensorCore;

// Left-out arguments give an object with no container and an empty uid. The container is a shared
// pointer, so a later change to a parent, such as cutting a project off from its event, is seen by
// whatever hangs below it.
FCPXObjectRef make(Kind kind, QString name, FCPXObjectRef container = nullptr, QString uid = {})
{
    auto object = std::make_shared<FCPXObject>();
    object->kind = kind;
    object->name = std::move(name);
    object->container = std::move(container);
    object->uid = std::move(uid);
    return object;
}

// The host's objects: a library with an event holding a project and its sequence.
struct HostScene {
    HostScene()
    {
        // The remembered name outlives a scene. Without this reset, the sequence lookup of one
        // test or table row would begin with what an earlier one had found.
        Core::resetSequenceNameCacheForTesting();
        QDir().mkpath(scratch.filePath("Show.fcpbundle"));
        library->url = scratch.filePath("Show.fcpbundle");
        host->versionString = QStringLiteral("11.1");
        host->bundleIdentifier = QStringLiteral("com.apple.FinalCut");
    }

    // The order of these members matters: library, event, project and sequence are initialised top
    // to bottom, and each passes the one before it as its container. Moved above its parent, an
    // object would read a pointer that has not been constructed yet.
    testing::ScratchDir scratch;
    FCPXObjectRef host = make(Kind::host, QStringLiteral("Final Cut Pro"));
    FCPXObjectRef library = make(Kind::library, QStringLiteral("Show"));
    FCPXObjectRef event = make(Kind::event, QStringLiteral("Day 1"), library, QStringLiteral("E-1"));
    FCPXObjectRef project = make(Kind::project, QStringLiteral("Cut"), event, QStringLiteral("P-1"));
    FCPXObjectRef sequence = make(Kind::sequence, QStringLiteral("Cut"), project);
    FCPXObjectRef timeline = make(Kind::timeline, QString());
};

// Inheriting the scene lets a test name library, timeline and the rest directly, while a table
// test can still build further scenes of its own.
class FCPSensorCoreTest : public ::testing::Test, public HostScene {};

TEST_F(FCPSensorCoreTest, ReadsFollowTheirBindingSources)
{
    struct Case {
        const char *name;
        std::function<void(HostScene &)> arrange;
        bool withTimeline;
        const char *source;
        bool projectBound;
        QString errorText;
        FinalCutContextKind libraryKind;
    };
    // The rows run from the most direct source to none: the published sequence, a sequence behind
    // an accessor, a project in an instance variable, a lone event, no timeline at all. In the
    // ivar row the first class holds no variables and the second holds the project, so the search
    // has to go on past the first class.
    const QList<Case> cases{
        {"published sequence", [](auto &t) { t.timeline->activeSequence = t.sequence; }, true,
         "timeline.activeSequence", true, {}, FinalCutContextKind::project},
        {"sequence by accessor", [](auto &t) { t.timeline->accessors["currentSequence"] = t.sequence; }, true,
         "timeline.activeSequenceFallback", true, {}, FinalCutContextKind::project},
        {"sequence without event",
         [](auto &t) {
             // With its event cut off the sequence is still found, but the project cannot be
             // bound. The library then has to come from the host's selected library, which is why
             // this row sets that accessor too.
             t.project->container = nullptr;
             t.timeline->activeSequence = t.sequence;
             t.host->accessors["selectedLibrary"] = t.library;
         },
         true, "timeline.activeSequence.bindingFailed", false,
         QStringLiteral("Final Cut did not expose an Event for project Cut."), FinalCutContextKind::library},
        {"project by ivar",
         [](auto &t) { t.timeline->classChain = {{"Sub", {}}, {"Base", {{"_activeProject", t.project}}}}; }, true,
         "timeline.projectFallback", true, {}, FinalCutContextKind::project},
        {"only an event on the timeline", [](auto &t) { t.timeline->accessors["event"] = t.event; }, true,
         "timeline.noProject", false, QStringLiteral("SDK timeline has no active Project."),
         FinalCutContextKind::library},
        {"no timeline", [](auto &t) { t.host->accessors["browserLibrary"] = t.library; }, false, "host.timeline.nil",
         false, QStringLiteral("No SDK timeline object is available."), FinalCutContextKind::library},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each row keeps one row's rearranged objects out of the next, and its
        // constructor clears the remembered sequence name again.
        HostScene fixture;
        c.arrange(fixture);
        const auto read = Core::read(*fixture.host, c.withTimeline ? fixture.timeline : nullptr, 7, false);
        EXPECT_EQ(read.bindingSource, QString::fromLatin1(c.source));
        EXPECT_EQ(read.sdkProjectBinding.has_value(), c.projectBound);
        // Absent and empty error texts count as the same here, so a row with an empty errorText
        // accepts either.
        EXPECT_EQ(read.errorText.value_or(QString()), c.errorText);
        ASSERT_TRUE(read.sdkLibraryBinding.has_value());
        EXPECT_EQ(read.sdkLibraryBinding->contextKind, c.libraryKind);
        EXPECT_EQ(read.sdkLibraryBinding->libraryPath, fixture.library->url);
        EXPECT_EQ(read.hasTimeline, c.withTimeline);
        EXPECT_EQ(read.generation, 7u);
        if (c.libraryKind == FinalCutContextKind::library) {
            EXPECT_EQ(read.sdkLibraryBinding->projectName, libraryWorkspaceProjectName);
            EXPECT_EQ(read.sdkLibraryBinding->eventName, QString());
        }
        if (!c.withTimeline) {
            EXPECT_EQ(read.playhead, QStringLiteral("invalid"));
            EXPECT_EQ(read.range, QStringLiteral("no timeline"));
            EXPECT_FALSE(read.timelineIdentity.has_value());
        }
    }
}

TEST_F(FCPSensorCoreTest, EventFoldersAndWorkspaceFolders)
{
    // The uid is preferred for the folder name, but a blank one does not count: two spaces fall
    // back to the trimmed event name, \" Day 1 \" becoming \"Day 1\". When both are blank the
    // folder is unknown-event.
    EXPECT_EQ(Core::eventFolderPath("/L/Show.fcpbundle", *make(Kind::event, " Day 1 ", nullptr, "  ")),
              QStringLiteral("/L/Show.fcpbundle/Day 1"));
    EXPECT_EQ(Core::eventFolderPath("/L/Show.fcpbundle", *make(Kind::event, " ", nullptr, "")),
              QStringLiteral("/L/Show.fcpbundle/unknown-event"));

    QDir().mkpath(scratch.filePath("My Show.fcpbundle"));
    // The same bundle is reached by a link, a path with \"./\" in it and a root with a trailing
    // slash. The paths must still be equal, or one library would end up with two workspaces.
    QFile::link(scratch.filePath("My Show.fcpbundle"), scratch.filePath("alias.fcpbundle"));
    const QString direct = Core::libraryWorkspacePath(scratch.filePath("My Show.fcpbundle"), "/root");
    const QString throughLink = Core::libraryWorkspacePath(scratch.filePath("./alias.fcpbundle"), "/root/");
    EXPECT_EQ(direct, throughLink);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/root/FinalCutWorkspaces/My-Show-[0-9a-f]{12}/_library/workspace$"))
                    .match(direct)
                    .hasMatch())
        << direct.toStdString();
}

TEST_F(FCPSensorCoreTest, WorkspaceFolderNamesKeepEveryLetterAndAccent)
{
    struct Case {
        QString bundle;
        QString prefix;
    };
    // Combining accents, vowel signs and a letter that needs two UTF-16 units stay in the name. In
    // the fourth row the emoji and the space after it leave nothing at the front, and the run \"
    // #\" becomes a single dash, giving Reel-2. In the last row the leading dash and dot go while
    // the inner dots stay.
    const Case cases[] = {
        {QStringLiteral("Cafe\u0301 Tour.fcpbundle"), QStringLiteral("Cafe\u0301-Tour-")},
        {QStringLiteral("\u0915\u093F\u0924\u093E\u092C.fcpbundle"), QStringLiteral("\u0915\u093F\u0924\u093E\u092C-")},
        {QString::fromUcs4(U"\U00020000 Clips.fcpbundle"), QString::fromUcs4(U"\U00020000-Clips-")},
        {QString::fromUcs4(U"\U0001F3AC Reel #2.fcpbundle"), QStringLiteral("Reel-2-")},
        {QStringLiteral("-.Old..Show.fcpbundle"), QStringLiteral("Old..Show-")},
    };
    for (const Case &c : cases) {
        QDir().mkpath(scratch.filePath(c.bundle));
        const QString workspace = Core::libraryWorkspacePath(scratch.filePath(c.bundle), "/root");
        // The path starts with a slash, so section 0 is empty, 1 is root, 2 is FinalCutWorkspaces
        // and 3 is the library's folder.
        const QString folder = workspace.section(QLatin1Char('/'), 3, 3);
        EXPECT_TRUE(folder.startsWith(c.prefix)) << folder.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("-[0-9a-f]{12}$")).match(folder).hasMatch()) << folder.toStdString();
        // The exact length rules out stray characters between the prefix and the digest. For the
        // first row the prefix is 11 UTF-16 units, so the folder name must have 23.
        EXPECT_EQ(folder.size(), c.prefix.size() + 12) << folder.toStdString();
    }
}

// A workspace made under the name earlier builds gave an accented library (its combining accent a
// dash) is still the library's workspace, with what it holds; a library without one gets the new name.
TEST_F(FCPSensorCoreTest, AnAccentedLibraryKeepsTheWorkspaceMadeUnderItsEarlierName)
{
    const QString root = scratch.filePath(QStringLiteral("support"));
    const QString accented = scratch.filePath(QStringLiteral("Cafe\u0301 Tour.fcpbundle"));
    const QString fresh = scratch.filePath(QStringLiteral("Cre\u0300me.fcpbundle"));
    QDir().mkpath(accented);
    QDir().mkpath(fresh);
    // The digest is the same under the earlier and the current name, so it is taken from the
    // current one to build the earlier path.
    const QString digest = Core::libraryWorkspaceFolderName(accented).right(12);
    const QString earlier = root + QStringLiteral("/FinalCutWorkspaces/Cafe-Tour-") + digest + QStringLiteral("/_library/workspace");
    ASSERT_TRUE(QDir().mkpath(earlier + QStringLiteral("/chats")));

    // This has to be checked before the folder with the current name is made below, since that
    // folder takes precedence as soon as it exists.
    EXPECT_EQ(Core::libraryWorkspacePath(accented, root), earlier);
    EXPECT_TRUE(Core::libraryWorkspacePath(fresh, root).contains(QStringLiteral("/Cre\u0300me-")));
    // Once the new folder exists it is the one used.
    const QString current = root + QStringLiteral("/FinalCutWorkspaces/") + Core::libraryWorkspaceFolderName(accented)
                            + QStringLiteral("/_library/workspace");
    ASSERT_TRUE(QDir().mkpath(current));
    EXPECT_EQ(Core::libraryWorkspacePath(accented, root), current);
}

TEST_F(FCPSensorCoreTest, SequenceNameCacheRemembersTheLastScan)
{
    timeline->classChain = {{"T", {{"_activeSequence", sequence}}}};
    EXPECT_EQ(Core::resolveActiveSequence(*timeline), sequence);
    // The remembered variable is tried first; a later accessor scan replaces it.
    auto other = make(Kind::sequence, "Other", project);
    timeline->classChain = {};
    timeline->accessors["timelineSequence"] = other;
    EXPECT_EQ(Core::resolveActiveSequence(*timeline), other);
    // The variable and the accessor now both lead to a sequence. The accessor was the last
    // successful find, so its sequence wins over the one in the variable.
    timeline->classChain = {{"T", {{"_activeSequence", sequence}}}};
    EXPECT_EQ(Core::resolveActiveSequence(*timeline), other);
}

TEST_F(FCPSensorCoreTest, AffirmativeProjectAndDiagnostics)
{
    timeline->activeSequence = sequence;
    timeline->playheadSeconds = 1.5;
    auto read = Core::read(*host, timeline, 3, true);
    const auto project = Core::affirmativeProject(read);
    ASSERT_TRUE(project.has_value());
    EXPECT_EQ(project->source, QStringLiteral("sdk"));
    // The event has both a name and a uid, and the path is built from the uid E-1, not from \"Day
    // 1\".
    EXPECT_EQ(project->eventPath, library->url + QStringLiteral("/E-1"));
    EXPECT_EQ(read.playhead, QStringLiteral("1.500s"));

    EXPECT_EQ(Core::diagnosticsText(read, false, 1, "none").split('\n').size(), 12);
    // An error text that is present but empty adds no line, so the count stays at 12. The
    // non-empty one below adds the thirteenth.
    read.errorText = QString();
    EXPECT_EQ(Core::diagnosticsText(read, false, 1, "none").split('\n').size(), 12);
    read.errorText = QStringLiteral("boom");
    const QStringList lines = Core::diagnosticsText(read, true, 2, "playheadTimeChanged").split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0], QStringLiteral("host: Final Cut Pro 11.1 (com.apple.FinalCut)"));
    EXPECT_EQ(lines[9], QStringLiteral("observer installs: 2  last event: playheadTimeChanged"));
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("stale: true  generation: 3  at: ")));
    EXPECT_TRUE(lines[11].endsWith(QStringLiteral(" +0000")));

    // A project name that merely marks an event workspace is no proof of an open project, even
    // though the binding itself is still there.
    read.sdkProjectBinding->projectName = eventWorkspaceProjectName;
    EXPECT_FALSE(Core::affirmativeProject(read).has_value());
}

} // namespace
} // namespace quorvel
