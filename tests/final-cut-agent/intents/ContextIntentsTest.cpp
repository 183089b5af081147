#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"
#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "final-cut-agent/automation/QuorvelFCPBrokerAXProbeCoordinator.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/intents/FCPLibraryBinding.h"
#include "final-cut-agent/workspace/FCPTargetFileStore.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/process/ChildProcess.h"
#include "shared/config/StandardDefaults.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>

#include <unistd.h>

namespace quorvel {
namespace {

using testing::ScratchDir;
using Resolver = QuorvelFinalCutProjectTargetResolver;
using Source = Resolver::Source;

const QString kNoLibrary = QStringLiteral("No Final Cut library is bound to this workspace yet; open a library and Refresh.");

// A success yields a fixed marker instead of an empty text, so a test that expects a refusal shows
// plainly that the intent went through.
QString refusalText(const FCPIntentReply &reply)
{
    return reply.success ? QStringLiteral("(success)") : reply.errorText.value_or(QString());
}

// Returns the new node so that calls can be nested, the inner call giving the parent of the outer
// one. An empty name leaves the attribute out altogether instead of writing an empty one.
xmlNodePtr addChild(xmlNodePtr parent, const char *name, const QString &nameAttribute)
{
    xmlNodePtr node = xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
    if (!nameAttribute.isEmpty())
        Xml::setAttribute(node, "name", nameAttribute);
    return node;
}

// The raw content of a file, so that two readings around a call show whether the call changed even
// one byte.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The Accessibility probe of a Final Cut window that shows the given title, counting its runs.
struct ScriptedProbe {
    // Without a title the probe reports failure, which stands for Final Cut giving no answer.
    std::optional<QString> title;
    bool timelineAreaPresent = true;
    // Atomic, so the count stays right on whichever thread the coordinator calls back. It also
    // makes the struct impossible to copy, which keeps the captured pointer below valid.
    std::atomic<int> runs = 0;
    // The callback reads the fields at the moment of the call, so a test can change title and
    // timelineAreaPresent between reports without building a new handler. Both arguments are
    // ignored.
    QuorvelFCPBrokerAXProbeCoordinator coordinator{[this](bool, bool) {
        ++runs;
        QuorvelFinalCutVisibleProjectAXProbeReply reply;
        reply.success = title.has_value();
        reply.projectTitle = title;
        reply.timelineAreaPresent = timelineAreaPresent;
        return reply;
    }};
};

// A workspace in the workspaces folder and a library on disk with the events
//   A        Cut 1, Cut 2
//   B        Cut 1, Solo
//   _Trash   Gone          __Trash  Gone Too          _trash  Kept
class ContextIntentsTest : public ::testing::Test {
protected:
    ContextIntentsTest()
    {
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        library = scratch.filePath(QStringLiteral("Trip.fcpbundle"));
        FinalCutLibrary bundle = FinalCutLibrary::create(library);
        const std::pair<QString, QStringList> events[] = {
            {"A", {"Cut 1", "Cut 2"}}, {"B", {"Cut 1", "Solo"}},      {"_Trash", {"Gone"}},
            {"__Trash", {"Gone Too"}}, {"_trash", {"Kept"}},
        };
        // Each project gets a sequence with an empty spine inside it. "Cut 1" lies in two events
        // on purpose: the tests for ambiguous titles and for current marks depend on it.
        for (const auto &[event, projects] : events) {
            xmlNodePtr node = bundle.addEvent(event);
            for (const QString &project : projects)
                addChild(addChild(addChild(node, "project", project), "sequence", {}), "spine", {});
        }
        // The handler is given only the path of the library, so the events must be on disk before
        // the first intent.
        bundle.save();
    }
    ~ContextIntentsTest() override { QDir(workspace).removeRecursively(); }

    // Sends one intent without a client to receive events; what the tests check comes from the
    // reply or from the workspace files.
    FCPIntentReply handle(FCPIntent intent) const
    {
        return handler->handle(FCPIntentEnvelope{std::move(intent), std::nullopt}, FCPClientEventSinkHandle{});
    }
    FCPIntentReply bind(const QString &libraryPath) const
    {
        return handle(FCPIntent(FCPIntent::BindLibrary{{workspace, libraryPath, std::nullopt}}));
    }
    // Pins a project as the user's choice. The event's path is built as the library path, a slash
    // and the event name, as in "Trip.fcpbundle/A".
    FCPIntentReply pin(const QString &event, const QString &project) const
    {
        return handle(FCPIntent(FCPIntent::SetTurnTarget{
            {workspace, FCPTurnTargetSelectRequest::Project{library, event, library + "/" + event, project}}}));
    }
    // An empty optional stands for a report in which the host names no project; that is the case
    // in which the window probe comes into play.
    FCPIntentReply report(const std::optional<FCPSensorProjectIdentity> &project) const
    {
        return handle(FCPIntent(FCPIntent::SensorReport{{workspace, std::nullopt, std::nullopt, project}}));
    }
    FCPSensorProjectIdentity identity(const QString &event, const QString &project, const QString &source) const
    {
        return {library, QStringLiteral("Trip"), event, library + "/" + event, project, source};
    }
    // Empty both when the workspace has no target file yet and when the file holds no detected
    // project, so callers need not tell the two apart.
    std::optional<Resolver::ProjectIdentity> detected() const
    {
        const auto state = FCPTargetFileStore::load(workspace);
        return state ? state->lastAffirmativelyDetectedProject : std::nullopt;
    }

    ScratchDir scratch;
    QString library;
    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Context");
    // Declared ahead of the handler, which keeps a pointer to its coordinator: members are
    // destroyed in reverse order, so the probe outlives the handler.
    ScriptedProbe probe;
    std::shared_ptr<FCPIntentHandler> handler = makeFCPIntentHandler({.visibleProjectProbe = &probe.coordinator});
};

TEST_F(ContextIntentsTest, BindingTrimsResolvesAndRebindsWithoutAWrite)
{
    const QString link = scratch.filePath(QStringLiteral("Link.fcpbundle"));
    ASSERT_EQ(::symlink(QFile::encodeName(library).constData(), QFile::encodeName(link).constData()), 0);

    // The path carries a leading space and a closing newline and leads through a symbolic link;
    // the metadata must end up with the real path of the bundle.
    const FCPIntentReply bound = bind(QStringLiteral(" ") + link + QStringLiteral("\n"));
    ASSERT_TRUE(bound.success) << refusalText(bound).toStdString();
    ASSERT_TRUE(bound.patch && bound.patch->settings);
    // Binding changes the settings part only, so a client is not sent chat, files or mentions
    // again.
    EXPECT_FALSE(bound.patch->chat || bound.patch->files || bound.patch->mentions);
    const auto metadata = QuorvelFinalCutWorkspaceService::readMetadataFile(workspace + "/workspace.json");
    EXPECT_EQ(metadata.host.libraryPath, library);
    EXPECT_EQ(metadata.host.contextKind, "library");
    EXPECT_EQ(metadata.host.assetScope, "library");
    EXPECT_TRUE(QFileInfo(workspace + "/docs").isDir());

    // The same library is bound again by its real path and then by the link with a closing slash.
    // Both must resolve to the path already stored and leave the file as it is, byte for byte.
    const QByteArray before = readBytes(workspace + "/workspace.json");
    EXPECT_TRUE(bind(library).success);
    EXPECT_TRUE(bind(link + "/").success);
    EXPECT_EQ(readBytes(workspace + "/workspace.json"), before);
}

TEST_F(ContextIntentsTest, BindingRefusesEmptyPathsAndWorkspacesOutsideTheRoot)
{
    // Both paths are blank here and the library path is the one reported, which fixes the order of
    // the two checks. Blank means empty after trimming, so a lone space or newline counts.
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::BindLibrary{{" ", "\n", std::nullopt}}))),
              "Cannot bind library: empty libraryPath.");
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::BindLibrary{{" ", library, std::nullopt}}))),
              "Cannot bind library: empty workspacePath.");

    const QString outside = scratch.filePath(QStringLiteral("Elsewhere"));
    const FCPIntent bindOutside(FCPIntent::BindLibrary{{outside, library, std::nullopt}});
    // This refusal arrives as an exception and not as a reply without success, so a normal return
    // is the failure.
    try {
        handle(bindOutside);
        ADD_FAILURE() << "a workspace outside the workspaces folder was bound";
    } catch (const std::exception &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Final Cut workspace path is invalid or outside the filesystem: " + outside);
    }
    // The path has to be refused before anything is created, so not even the folder may exist.
    EXPECT_FALSE(QFileInfo::exists(outside));

    const QString key = QString::fromLatin1(FCPLibraryBinding::confineWorkspacesKey);
    // With confinement switched off, the very same intent succeeds, which shows that the setting
    // alone caused the refusal.
    StandardDefaults::setBool(key, false);
    const FCPIntentReply allowed = handle(bindOutside);
    // The default is removed before the expectations are checked, so later tests run confined
    // again whether or not these hold.
    StandardDefaults::remove(key);
    EXPECT_TRUE(allowed.success) << refusalText(allowed).toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside + "/workspace.json"));
}

TEST_F(ContextIntentsTest, TheTargetInventoryListsEventsAndMarksThePinnedProjectEverywhere)
{
    const FCPIntent inventory(FCPIntent::ReadProjectTargetInventory{{workspace, std::nullopt}});
    // A missing path and an empty one both fall back to the bound library, and there is none yet.
    // A path that is given but does not exist is named in the refusal as it was sent, with its
    // leading space, hence the two spaces in the expected text.
    EXPECT_EQ(refusalText(handle(inventory)), kNoLibrary);
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::ReadProjectTargetInventory{{workspace, QString()}}))), kNoLibrary);
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::ReadProjectTargetInventory{{workspace, " /nowhere.fcpbundle"}}))),
              "Library not found at path:  /nowhere.fcpbundle");

    // A pin needs no workspace.json.
    const FCPIntentReply pinned = pin("A", "Cut 1");
    ASSERT_TRUE(pinned.success) << refusalText(pinned).toStdString();
    EXPECT_TRUE(pinned.patch && pinned.patch->settings);
    ASSERT_TRUE(bind(library).success);

    const FCPIntentReply reply = handle(inventory);
    ASSERT_TRUE(reply.projectTargetInventory) << refusalText(reply).toStdString();
    EXPECT_FALSE(reply.patch || reply.view);
    const auto &listed = *reply.projectTargetInventory;
    EXPECT_EQ(listed.libraryPath, library);
    EXPECT_EQ(listed.libraryName, "Trip");
    QStringList lines;
    for (const auto &event : listed.events) {
        for (const auto &project : event.projects)
            lines << event.eventName + "/" + project.projectName + (project.isCurrent ? " *" : "");
    }
    // Sorting makes the comparison independent of the order in which events are listed. An
    // underscore sorts after the capital letters, so "_trash" comes last.
    lines.sort();
    // Only A's "Cut 1" was pinned, yet B's is marked too, because the mark goes by project name
    // and not by event. "_Trash" and "__Trash" are missing, while "_trash" is listed: the trash is
    // recognised by exact letter case.
    EXPECT_EQ(lines, (QStringList{"A/Cut 1 *", "A/Cut 2", "B/Cut 1 *", "B/Solo", "_trash/Kept"}));

    // A bundle path written as a folder, with its closing slash, names the same library.
    const FCPIntentReply slashed =
        handle(FCPIntent(FCPIntent::ReadProjectTargetInventory{{workspace, library + QStringLiteral("/")}}));
    ASSERT_TRUE(slashed.projectTargetInventory) << refusalText(slashed).toStdString();
    EXPECT_EQ(slashed.projectTargetInventory->libraryName, "Trip");
    ASSERT_TRUE(handle(FCPIntent(FCPIntent::SetTurnTarget{{workspace, FCPTurnTargetSelectRequest::Project{
                                     library + QStringLiteral("/"), "A", library + "/A", "Cut 2"}}}))
                    .success);
    const auto slashedPin = FCPTargetFileStore::load(workspace);
    ASSERT_TRUE(slashedPin && slashedPin->lastUserSetProject);
    // The part of the path after the closing slash is empty, so a name taken from there would be
    // lost; the stored pin must still say "Trip".
    EXPECT_EQ(slashedPin->lastUserSetProject->libraryName, "Trip");
    // Pins "Cut 1" again, so that clearing below starts from a state in which projects are marked
    // as current.
    ASSERT_TRUE(pin("A", "Cut 1").success);

    // The library scope clears the pin; nothing is current any more.
    ASSERT_TRUE(handle(FCPIntent(FCPIntent::SetTurnTarget{{workspace, FCPTurnTargetSelectRequest::LibraryScope{}}})).success);
    const auto state = FCPTargetFileStore::load(workspace);
    ASSERT_TRUE(state);
    // The library scope is stored as a choice of its own, so the file tells it apart from a user
    // who has not chosen anything.
    EXPECT_TRUE(state->userSelectedLibraryScope);
    EXPECT_FALSE(state->lastUserSetProject);
    const FCPIntentReply cleared = handle(inventory);
    ASSERT_TRUE(cleared.projectTargetInventory);
    for (const auto &event : cleared.projectTargetInventory->events)
        for (const auto &project : event.projects)
            EXPECT_FALSE(project.isCurrent) << project.projectName.toStdString();
}

TEST_F(ContextIntentsTest, SensorReportsRecordOnlyProjectsTheirSourceVouchesFor)
{
    ASSERT_TRUE(bind(library).success);
    // This pin is the value that no report in the loop may touch.
    ASSERT_TRUE(pin("A", "Cut 2").success);
    struct Case {
        const char *name;
        FCPSensorProjectIdentity project;
        bool recorded;
    };
    // An "sdk" report is recorded only if the library holds that project in that event: "Solo"
    // lies in B, so A with "Solo" is dropped, while " B " is trimmed and matches. "manual" and
    // "library_only" are taken as they come, even with an unknown event or empty names.
    const Case cases[] = {
        {"an SDK project the library lacks", identity("A", "Missing", "sdk"), false},
        {"an SDK project in another event", identity("A", "Solo", "sdk"), false},
        {"an SDK project with an empty name", identity("A", " ", "sdk"), false},
        {"an SDK project of the library", identity(" B ", "Solo", "sdk"), true},
        {"a manual project is not checked", identity("Z", "Anything", "manual"), true},
        {"a library-only report", identity("", "", "library_only"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the detected project is cleared, so has_value() below speaks for this case alone
        // while the user's pin stays in the file.
        FCPTargetFileStore::update(workspace, [](Resolver::State &state) { state.lastAffirmativelyDetectedProject.reset(); });
        const FCPIntentReply reply = report(c.project);
        // A dropped report still succeeds and sends settings; the only trace of the difference is
        // in the target file.
        EXPECT_TRUE(reply.success) << refusalText(reply).toStdString();
        EXPECT_TRUE(reply.patch && reply.patch->settings);
        EXPECT_EQ(detected().has_value(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(detected()->projectName, c.project.projectName);
        }
        // A report never clears the user's pin.
        EXPECT_EQ(FCPTargetFileStore::load(workspace)->lastUserSetProject->projectName, "Cut 2");
    }

    // Sources are matched with their letter case, so "SDK" is refused although "sdk" is known. The
    // refusal is an exception, and the target file must come out of it unchanged.
    const QByteArray before = readBytes(FCPTargetFileStore::fileLocation(workspace));
    try {
        report(identity("B", "Solo", "SDK"));
        ADD_FAILURE() << "an unknown source was accepted";
    } catch (const std::exception &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "Sensor report carried an unrecognized project-target source 'SDK'. Refusing to coerce it (would "
                  "misrank the turn-target resolver).");
    }
    EXPECT_EQ(readBytes(FCPTargetFileStore::fileLocation(workspace)), before);
    // All the reports above named a project, and such a report must not fall back on the window
    // title.
    EXPECT_EQ(probe.runs, 0);
}

TEST_F(ContextIntentsTest, WithoutTheHostsWordTheWindowTitleCountsOnlyWhenTheLibraryConfirmsIt)
{
    // No bound library: no probe at all.
    EXPECT_TRUE(report(std::nullopt).success);
    // Without a library there is nothing to confirm a title against, so the window is not asked
    // and no target file appears.
    EXPECT_EQ(probe.runs, 0);
    EXPECT_FALSE(QFileInfo::exists(FCPTargetFileStore::fileLocation(workspace)));

    ASSERT_TRUE(bind(library).success);
    struct Case {
        const char *name;
        std::optional<QString> title;
        bool timeline;
        std::optional<QString> event; // where the confirmed project lies; none: nothing recorded
    };
    // A title counts only if exactly one project outside the trash bears it, letter for letter
    // after trimming. " Solo\n" therefore leads to B, while "Cut 1", found in A and B, is
    // ambiguous and records nothing.
    const Case cases[] = {
        {"a project of one event", QStringLiteral(" Solo\n"), true, QStringLiteral("B")},
        {"a title in two events", QStringLiteral("Cut 1"), true, std::nullopt},
        {"a title in another letter case", QStringLiteral("solo"), true, std::nullopt},
        {"a title found only in the trash", QStringLiteral("Gone"), true, std::nullopt},
        {"a window without a timeline", QStringLiteral("Solo"), false, std::nullopt},
        {"no answer from Final Cut", std::nullopt, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a detected project, so each case starts without a target
        // file.
        QFile::remove(FCPTargetFileStore::fileLocation(workspace));
        probe.title = c.title;
        probe.timelineAreaPresent = c.timeline;
        const int runs = probe.runs;
        EXPECT_TRUE(report(std::nullopt).success);
        // One report means one probe run, also when the title turns out to be unusable.
        EXPECT_EQ(probe.runs, runs + 1);
        // Stops the test on a mismatch, because the lines below read the detected project without
        // checking again.
        ASSERT_EQ(detected().has_value(), c.event.has_value());
        if (c.event) {
            EXPECT_EQ(detected()->eventName, *c.event);
            EXPECT_EQ(detected()->projectName, "Solo");
            EXPECT_EQ(detected()->libraryName, "Trip");
            EXPECT_EQ(detected()->source, Source::axConfirmedByFilesystem);
        }
    }
}

TEST_F(ContextIntentsTest, TheMentionInventoryListsEventsThenTheirProjects)
{
    const FCPIntent mentions(FCPIntent::ReadMentionInventory{{workspace, std::nullopt}});
    EXPECT_EQ(refusalText(handle(mentions)), kNoLibrary);
    ASSERT_TRUE(bind(library).success);
    // The pin is on B's "Cut 1", but both projects of that name are expected with "(current)"
    // below, since names decide here as well.
    ASSERT_TRUE(pin("B", "Cut 1").success);

    const FCPIntentReply reply = handle(mentions);
    ASSERT_TRUE(reply.success) << refusalText(reply).toStdString();
    ASSERT_TRUE(reply.patch && reply.patch->mentions);
    EXPECT_FALSE(reply.patch->settings || reply.patch->chat || reply.view);
    // Events come in the library's order; "_trash" is an ordinary event, unlike the trash itself.
    QStringList ids;
    QStringList names;
    for (const auto &item : reply.patch->mentions->fcpObjectItems) {
        // The search ignores letter case, so an item from "_Trash" or "__Trash" would be caught
        // here and fail, while the two items of "_trash" are allowed at any position in the list.
        if (item.id.contains("trash", Qt::CaseInsensitive)) {
            EXPECT_TRUE(item.id == "event:_trash" || item.id == "project:_trash/Kept") << item.id.toStdString();
            continue;
        }
        ids << item.id;
        names << item.displayName;
    }
    // Not sorted first, unlike in the target inventory test, because the order is part of what is
    // checked: each event is followed by its own projects.
    EXPECT_EQ(ids.join(", ").toStdString(), "event:A, project:A/Cut 1, project:A/Cut 2, event:B, project:B/Cut 1, project:B/Solo");
    EXPECT_EQ(names.join(", ").toStdString(), "A, Cut 1 (current), Cut 2, B, Cut 1 (current), Solo");
    for (const auto &item : reply.patch->mentions->fcpObjectItems) {
        // The id joins event and project with a slash, while the syntax put into a prompt
        // separates its parts with double colons.
        if (item.id == "project:A/Cut 1") {
            EXPECT_EQ(item.syntax.toStdString(), "[FCP::Project::A::Cut 1]");
            EXPECT_EQ(item.kind.toStdString(), "project");
        }
        if (item.id == "event:A") {
            EXPECT_EQ(item.syntax.toStdString(), "[FCP::Event::A]");
        }
    }
}

TEST_F(ContextIntentsTest, TheMentionInventoryWritesNothingEvenBesideATurnLeftMidway)
{
    ASSERT_TRUE(bind(library).success);
    using Store = QuorvelFCPChatThreadsStore;
    {
        // A prompt with no answer from a broker that went away: the full view would repair it.
        std::lock_guard guard(Store::lock(workspace));
        // Loading, changing and saving happen under one lock, so no other writer gets in between.
        // The surrounding block ends before the intent is handled, which releases the lock for the
        // handler.
        FCPChatThreadsSidecar sidecar = Store::load(workspace);
        ChatMessageModel prompt;
        prompt.id = QUuid::createUuid();
        prompt.role = ChatRoleModel::user;
        prompt.text = QStringLiteral("trim the intro");
        // The prompt is dated ten seconds back, so it already lies in the past when the inventory
        // is read.
        prompt.timestamp = Store::now().addSecs(-10);
        sidecar.threads.first().thread.messages.append(prompt);
        Store::save(sidecar, workspace);
    }
    const QString threadsFile = workspace + QStringLiteral("/.quorvel/chat_threads.json");
    const QByteArray before = testing::fileBytes(threadsFile);
    // Without this check, a missing file would read as empty both times and the comparison at the
    // end would prove nothing.
    ASSERT_FALSE(before.isEmpty());

    const FCPIntentReply reply = handle(FCPIntent(FCPIntent::ReadMentionInventory{{workspace, std::nullopt}}));
    ASSERT_TRUE(reply.success && reply.patch && reply.patch->mentions) << refusalText(reply).toStdString();
    EXPECT_FALSE(reply.patch->mentions->fcpObjectItems.isEmpty());
    EXPECT_EQ(testing::fileBytes(threadsFile), before);
}

TEST_F(ContextIntentsTest, TimelineMentionsNeedAProjectTarget)
{
    // With neither a library nor a target, the missing library is the refusal reported, so that
    // check comes first.
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::ReadTimelineMentionInventory{{workspace, std::nullopt}}))), kNoLibrary);
    ASSERT_TRUE(bind(library).success);
    ASSERT_TRUE(handle(FCPIntent(FCPIntent::SetTurnTarget{{workspace, FCPTurnTargetSelectRequest::LibraryScope{}}})).success);
    // Both intents refuse for the same reason but word it differently: the count speaks of the
    // current selection, the resolving intent of timeline clips.
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::ReadTimelineMentionInventory{{workspace, std::nullopt}}))),
              "Open a Final Cut project before referencing the current selection.");
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::ResolveTimelineMentions{{workspace, std::nullopt}}))),
              "Open a Final Cut project before referencing timeline clips.");
}

// The real runtime reads the running Final Cut stand-in's selection, and the real QuorvelCLI
// exports the project that holds it.
TEST(TimelineMentionStandinTest, TheStandinsSelectedClipBecomesAMention)
{
    using testing::binaryDir;
    using testing::eventually;
    // This test has no fixture, so it resets the shared store here and removes its workspace
    // itself at the end.
    FCPBrokerRuntimeDataStore::shared().resetForTesting();
    ScratchDir folder;
    const testing::SocketDir standinState;
    const QString resources = binaryDir() + "/Quorvel.app/Contents/Resources";
    // The variables are set before the runtime and the child processes start, because a child
    // takes over its environment at the moment it is started.
    const testing::ScopedEnvironmentVariable stateFolder("QUORVEL_FCP_STANDIN_DIR", QFile::encodeName(standinState.path()));
    const testing::ScopedEnvironmentVariable probes("QUORVEL_FCP_PROBE_DIR",
                                                    QFile::encodeName(resources + "/fcp_headless_render_probe"));
    const testing::ScopedEnvironmentVariable app("FCP_APP_PATH", QFile::encodeName(binaryDir() + "/standin/Final Cut Pro.app"));
    const QString library = testing::copyOfSampleLibrary(folder.path());
    const QString contents = binaryDir() + "/Quorvel.app/Contents";
    QuorvelCommandPostRuntimeCoordinator runtime({contents + "/MacOS/QuorvelFinalCutAgent", contents});

    FCPIntentServices services;
    // The service calls back into the runtime by reference. The runtime is declared before the
    // services and the handler, so it is destroyed after them.
    services.timelineMentions = std::make_shared<const FinalCutTimelineMentionService>(
        [&](const QString &chunk) { return runtime.evaluateLua(chunk); });
    services.timelineProjectExport = [&](const QString &libraryPath, const QString &project,
                                         const std::optional<QString> &event, const QString &output, const QString &) {
        QStringList arguments{"fcp", "export", "--library", libraryPath, "--scope", "project", "--output", output,
                              "--project", project};
        // The event is passed on only when it is known; it narrows the export when several events
        // hold a project of the same name.
        if (event)
            arguments << "--event" << *event;
        auto cli = ChildProcess::spawn({.program = resources + "/QuorvelCLI/quorvel", .arguments = arguments});
        // Draining the output comes before waiting for the exit, so a long export log cannot block
        // the exporter on a full pipe.
        const auto output_ = cli->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(120));
        return TimelineProjectExportRun{cli->waitForExit().code, QString::fromUtf8(output_.standardOutput),
                                        QString::fromUtf8(output_.standardError)};
    };
    // The services are moved into the handler, so both callbacks have to be set by now.
    const auto handler = makeFCPIntentHandler(std::move(services));
    const auto handle = [&](FCPIntent intent) {
        return handler->handle(FCPIntentEnvelope{std::move(intent), std::nullopt}, FCPClientEventSinkHandle{});
    };
    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Standin");
    ASSERT_TRUE(handle(FCPIntent(FCPIntent::BindLibrary{{workspace, library, std::nullopt}})).success);
    const auto pin = [&](const QString &project) {
        return handle(FCPIntent(FCPIntent::SetTurnTarget{
            {workspace, FCPTurnTargetSelectRequest::Project{library, "Day 1", library + "/Day 1", project}}}));
    };
    ASSERT_TRUE(pin("Rough Cut").success);

    const QString standin = binaryDir() + "/tools/finalcut-standin";
    auto running = ChildProcess::spawn({.program = standin, .arguments = {"run", "--exit-with-parent", library},
                                        .standardOutput = StdioMode::null, .standardError = StdioMode::inherit});
    ASSERT_TRUE(eventually([&] {
        const auto state = FinalCutHostState::read();
        return state && state->projectName == "Rough Cut";
    }, std::chrono::seconds(60)));
    const FCPIntent count(FCPIntent::ReadTimelineMentionInventory{{workspace, std::nullopt}});
    const FCPIntentReply none = handle(count);
    ASSERT_TRUE(none.timelineMentionInventory) << refusalText(none).toStdString();
    // An empty selection is a valid answer with a count of zero, not a refusal.
    EXPECT_EQ(none.timelineMentionInventory->selectionCount, 0);

    auto select = ChildProcess::spawn({.program = standin, .arguments = {"select", "--clip", "Clip 2"}});
    ASSERT_TRUE(select->waitForExit(std::chrono::seconds(30)));
    // The selection is made by a separate command process, so the test waits until the published
    // state shows it before asking for the count.
    ASSERT_TRUE(eventually([&] { return FinalCutHostState::read()->selectedClips == QStringList{"Clip 2"}; }));
    const FCPIntentReply one = handle(count);
    ASSERT_TRUE(one.timelineMentionInventory) << refusalText(one).toStdString();
    EXPECT_EQ(one.timelineMentionInventory->selectionCount, 1);
    EXPECT_EQ(one.timelineMentionInventory->displayedProjectName, "Rough Cut");

    const FCPIntentReply resolved = handle(FCPIntent(FCPIntent::ResolveTimelineMentions{{workspace, std::nullopt}}));
    ASSERT_TRUE(resolved.mentionSyntaxes) << refusalText(resolved).toStdString();
    ASSERT_EQ(resolved.mentionSyntaxes->size(), 1);
    const QString token = resolved.mentionSyntaxes->first();
    EXPECT_TRUE(token.startsWith("[FCP::TimelineClip::moniker=")) << token.toStdString();
    // Each field is matched with the double colons on both sides, so "Clip 2" could not be
    // satisfied by a "Clip 20". The times are the clip's place on the timeline, from second 2 to
    // second 4.
    for (const char *field : {"::project=Rough Cut::", "::clip=Clip 2::", "::timeline=2.000s-4.000s::"})
        EXPECT_TRUE(token.contains(QString::fromLatin1(field))) << token.toStdString();

    // Final Cut shows another project than the one turns target.
    ASSERT_TRUE(pin("Rough cut").success);
    // The pinned name differs from the displayed one only in the letter "c", and that is enough to
    // count as another project. The message names the displayed project first and the targeted one
    // second, and its closing advice depends on the intent.
    EXPECT_EQ(refusalText(handle(count)), "Final Cut displays project Rough Cut, but Quorvel targets Rough cut. Open the "
                                          "targeted project and reopen the @ picker.");
    EXPECT_EQ(refusalText(handle(FCPIntent(FCPIntent::ResolveTimelineMentions{{workspace, std::nullopt}}))),
              "Final Cut displays project Rough Cut, but Quorvel targets Rough cut. Open the targeted project and try "
              "again.");

    auto quit = ChildProcess::spawn({.program = standin, .arguments = {"quit"}});
    quit->waitForExit(std::chrono::seconds(30));
    running->waitForExit(std::chrono::seconds(30));
    QDir(workspace).removeRecursively();
}

} // namespace
} // namespace quorvel
