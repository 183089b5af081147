/*
 * Checks how client events travel as JSON and how one event is turned into the changes a view
 * should show. A small helper builds the events, and the wire tests send them through the JSON
 * helpers of the shared test support. The fold tests pass an event and a context to
 * foldClientEvent and compare the entire effects value, so an unexpected extra effect fails just
 * as a missing one does. The last test hands patches and a full view to a recording target to pin
 * which sections are delivered and in what order.
 */
#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPEventFold.h"

#include "ProtocolTestSupport.h"

#include <QStringList>

#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Kind = FCPClientEvent::Kind;

// Plays the thread that is not active in the fold contexts below, where kThreadID is the active
// one.
const QUuid kOtherThread{"{9A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D}"};

// Fills the event in field order, which puts the thread before the kind although the parameters
// start with the kind. The job ID is fixed to kJobID, so the tests vary just the thread, kind,
// text and patch.
FCPClientEvent event(Kind kind, std::optional<QUuid> thread, std::optional<QString> text,
                     std::optional<FCPViewPatch> patch = std::nullopt)
{
    return {kJobID, thread, kind, std::move(text), std::move(patch)};
}

// Sets one section and leaves the rest absent. The third workspace field is nullopt and must
// vanish from the JSON, which is why the expected wire text holds just summary and isReadyForChat.
FCPViewPatch workspacePatch()
{
    FCPViewPatch patch;
    patch.workspace = FCPView::Workspace{QStringLiteral("Preparing your Final Cut workspace…"), false, std::nullopt};
    return patch;
}

// Records the sections in the order they are applied.
class RecordingTarget : public FCPViewSectionTarget {
public:
    // Each override appends its section name, so comparing this list catches a skipped section, a
    // repeated one and a wrong order.
    QStringList applied;
    void applyWorkspace(const FCPView::Workspace &) override { applied << QStringLiteral("workspace"); }
    void applyChat(const FCPView::Chat &) override { applied << QStringLiteral("chat"); }
    void applyAssets(const FCPView::Assets &) override { applied << QStringLiteral("assets"); }
    void applyMentions(const FCPView::Mentions &) override { applied << QStringLiteral("mentions"); }
    void applyLibraries(const FCPView::Libraries &) override { applied << QStringLiteral("libraries"); }
    void applySettings(const FCPView::Settings &) override { applied << QStringLiteral("settings"); }
    void applyFiles(const FCPView::Files &) override { applied << QStringLiteral("files"); }
};

} // namespace

TEST(ClientEvent, WritesPresentFieldsOnlyAndReadsEitherCaseJobIDs)
{
    // An absent thread and an absent patch leave out their keys altogether; neither is written as
    // null.
    expectRoundTrip(event(Kind::status, std::nullopt, QStringLiteral("Indexing media…")),
                    std::string(R"({"jobID":")") + kJobText + R"(","kind":"status","text":"Indexing media…"})");
    expectRoundTrip(event(Kind::viewPatch, kThreadID, std::nullopt, workspacePatch()),
                    std::string(R"({"jobID":")") + kJobText + R"(","threadID":")" + kThreadText +
                        R"(","kind":"viewPatch","patch":{"workspace":{"summary":"Preparing your Final Cut workspace…","isReadyForChat":false}}})");
    // Reading is more lenient than writing. The lower-case job ID parses to the same UUID, a null
    // text counts as absent, and the unknown member is ignored. A patch whose single section is
    // null is still a present patch, so it equals an empty FCPViewPatch and not nullopt.
    const auto lower = fromWire<FCPClientEvent>(R"({"jobID":")" + QString::fromLatin1(kJobText).toLower().toStdString() +
                                                R"(","kind":"transient","text":null,"patch":{"chat":null},"extra":1})");
    EXPECT_EQ(lower, event(Kind::transient, std::nullopt, std::nullopt, FCPViewPatch{}));
    EXPECT_TRUE(eventBelongsToJob(lower, kJobID));
    // kThreadID serves here as just another UUID that differs from the event's job.
    EXPECT_FALSE(eventBelongsToJob(lower, kThreadID));
}

TEST(ClientEvent, RefusesUnknownKindsAndBadJobIDs)
{
    const std::string job = std::string(R"("jobID":")") + kJobText + "\"";
    // In order: a kind in the wrong case, an unknown kind, no kind, no job ID, a job ID that is
    // not a UUID, and a patch with an incomplete settings section. The last one shows that a bad
    // section fails the whole event and is not dropped on its own.
    for (const std::string &json : {"{" + job + R"(,"kind":"Status"})", "{" + job + R"(,"kind":"progress"})",
                                    "{" + job + "}", std::string(R"({"kind":"status"})"),
                                    std::string(R"({"jobID":"job-1","kind":"status"})"),
                                    "{" + job + R"(,"kind":"viewPatch","patch":{"settings":{}}})"}) {
        EXPECT_TRUE(decodingFailure<FCPClientEvent>(json).has_value()) << json;
    }
}

TEST(ClientEvent, TurnFinishedMatchesOnlyTheUpperCaseJobID)
{
    // This check receives the job ID as text, so letter case counts, unlike in a decoded event,
    // where both spellings become the same UUID.
    EXPECT_TRUE(turnFinishedMatchesJob(QString::fromLatin1(kJobText), kJobID));
    EXPECT_FALSE(turnFinishedMatchesJob(QString::fromLatin1(kJobText).toLower(), kJobID));
    EXPECT_FALSE(turnFinishedMatchesJob(QString::fromLatin1(kThreadText), kJobID));
}

TEST(EventFold, EachKindChangesWhatItShould)
{
    // The context holds the active thread and two activity flags. In the cases below, a status
    // text for the visible thread or for no thread also reaches assetAnalysisStatusText when
    // either flag is set.
    const FCPEventFoldContext visibleThread{kThreadID, false, false};
    const FCPEventFoldContext analyzing{kThreadID, false, true};
    const FCPEventFoldContext discoveringWithoutThread{std::nullopt, true, false};
    const QString text = QStringLiteral("t");
    // The expected effects name just the fields that should be set; the others keep their defaults
    // and are compared too.
    struct Case {
        const char *what;
        FCPClientEvent event;
        FCPEventFoldContext context;
        FCPEventFoldEffects expected;
    };
    // A status without a thread goes to the turn slot when no thread is active; beside an active
    // thread it reaches the analysis slot during analysis and is otherwise dropped. Thinking or
    // status for another thread just marks that thread as unseen, even while analysing. An error
    // skips this routing: for kOtherThread it still yields "Error: t" and no unseen mark. A patch
    // is passed on whatever the kind, so a status can set its text and carry a patch at once.
    const std::vector<Case> cases = {
        {"thinking, visible thread", event(Kind::thinking, kThreadID, text), visibleThread, {.streamingThoughtText = text}},
        {"thinking, other thread", event(Kind::thinking, kOtherThread, text), visibleThread, {.unseenThreadID = kOtherThread}},
        {"status, visible thread", event(Kind::status, kThreadID, text), visibleThread, {.currentTurnStatusText = text}},
        {"status, visible thread while analysing", event(Kind::status, kThreadID, text), analyzing,
         {.currentTurnStatusText = text, .assetAnalysisStatusText = text}},
        {"status, other thread while analysing", event(Kind::status, kOtherThread, text), analyzing,
         {.unseenThreadID = kOtherThread}},
        {"status without thread beside an active thread, analysing", event(Kind::status, std::nullopt, text), analyzing,
         {.assetAnalysisStatusText = text}},
        {"status without thread beside an active thread, idle", event(Kind::status, std::nullopt, text), visibleThread, {}},
        {"status without thread, no active thread", event(Kind::status, std::nullopt, text), discoveringWithoutThread,
         {.currentTurnStatusText = text, .assetAnalysisStatusText = text}},
        {"error, any thread", event(Kind::error, kOtherThread, text), visibleThread, {.lastActionNote = QStringLiteral("Error: t")}},
        {"error without text", event(Kind::error, kThreadID, std::nullopt), visibleThread, {}},
        {"transient", event(Kind::transient, std::nullopt, text), visibleThread, {.lastActionNote = text}},
        {"viewPatch ignores its text", event(Kind::viewPatch, kThreadID, text), visibleThread, {}},
        {"viewPatch without patch", event(Kind::viewPatch, kThreadID, std::nullopt), visibleThread, {}},
        {"status that carries a patch", event(Kind::status, kThreadID, text, workspacePatch()), visibleThread,
         {.currentTurnStatusText = text, .patch = workspacePatch()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldClientEvent(c.event, c.context), c.expected) << c.what;
}

TEST(EventFold, ThinkingWithoutThreadIsDroppedAndLoggedButItsPatchStillApplies)
{
    // Runs without and with an active thread. Both flags are on, so a thinking token wrongly
    // handled like a status would show up in a status slot.
    for (const std::optional<QUuid> &active : {std::optional<QUuid>(), std::optional<QUuid>(kThreadID)}) {
        const auto effects = foldClientEvent(event(Kind::thinking, std::nullopt, QStringLiteral("x"), workspacePatch()),
                                             {active, true, true});
        EXPECT_FALSE(effects.streamingThoughtText || effects.currentTurnStatusText || effects.assetAnalysisStatusText ||
                     effects.lastActionNote || effects.unseenThreadID);
        // The log line spells the job ID as kJobText does, in upper case and without the braces
        // that QUuid::toString adds by default.
        EXPECT_EQ(effects.droppedLogLine,
                  QStringLiteral("[QuorvelDazovUreZezazadiModel] fold: .thinking event missing threadID (jobID=%1) — "
                                 "dropping token rather than writing into the visible slot.")
                      .arg(QString::fromLatin1(kJobText)));
        // Dropping the token must not cost the view its update.
        EXPECT_EQ(effects.patch, workspacePatch());
    }
}

TEST(EventFold, PatchesApplyPresentSectionsInFieldOrderAndViewsSkipLibraries)
{
    // The sections are assigned out of order on purpose: files first, workspace third. The
    // expected list follows the field order, so it cannot come from the order of assignment.
    FCPViewPatch patch;
    patch.files = FCPView::Files{};
    patch.libraries = FCPView::Libraries{};
    patch.workspace = FCPView::Workspace{};
    patch.mentions = FCPView::Mentions{};
    RecordingTarget fromPatch;
    applyViewPatch(patch, fromPatch);
    EXPECT_EQ(fromPatch.applied, QStringList({"workspace", "mentions", "libraries", "files"}));
    RecordingTarget fromEmpty;
    applyViewPatch(FCPViewPatch{}, fromEmpty);
    EXPECT_TRUE(fromEmpty.applied.isEmpty());
    // A full view delivers its sections unconditionally but leaves out libraries, which the patch
    // above did deliver. A target fed by applyFullView alone therefore gets no applyLibraries
    // call.
    RecordingTarget fromView;
    applyFullView(FCPView{}, fromView);
    EXPECT_EQ(fromView.applied, QStringList({"workspace", "chat", "assets", "mentions", "settings", "files"}));
}
