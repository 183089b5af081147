/*
 * Drives the intent handler and the automation runtime through fixed sequences and prints what
 * came back. Each handler test builds typed intents, sends them through execute, and reads the
 * results from the reply or from a freshly requested view. Exceptions are turned into report
 * lines, so one failing step does not stop the steps that do not depend on it. Only the runtime
 * test returns a status; the others report through the text stream alone, which is flushed as they
 * go.
 */
#include "final-cut-agent/intents/BrokerSelfTests.h"

#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/UuidText.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <stdexcept>

namespace quorvel::BrokerSelfTests {

namespace {

QString orDash(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("-");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Decoding errors carry their detail in description(), so they are told apart before falling back
// to what().
QString errorText(const std::exception &error)
{
    if (const auto *decoding = dynamic_cast<const coding::DecodingError *>(&error))
        return decoding->description();
    return QString::fromUtf8(error.what());
}

// Sends the intent with an empty second envelope field and a default-constructed event sink.
// Exceptions from the handler pass through, and each caller decides what they mean.
FCPIntentReply execute(const FCPIntentHandler &handler, FCPIntent intent)
{
    return handler.handle(FCPIntentEnvelope{std::move(intent), std::nullopt}, FCPClientEventSinkHandle{});
}

// A throwing handler and a reply without a view both give nullopt, so callers cannot tell the two
// apart.
std::optional<FCPView> readView(const FCPIntentHandler &handler, const QString &workspacePath)
{
    try {
        return execute(handler, FCPIntent(FCPIntent::ViewRequest{{workspacePath, std::nullopt, std::nullopt}})).view;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Asks for a new view on each call, so the result reflects the handler's state at that moment. An
// unreadable view gives an empty list, just like a workspace without threads.
QList<QUuid> threadIDs(const FCPIntentHandler &handler, const QString &workspacePath)
{
    QList<QUuid> ids;
    if (const auto view = readView(handler, workspacePath))
        for (const auto &thread : view->chat.threads)
            ids.append(thread.id);
    return ids;
}

// Compares the outcome with the expected one, so PASS does not mean the intent succeeded. With
// expectSuccess false, a reply with success=false passes and so does an exception, while
// success=true fails.
void runLabelled(const FCPIntentHandler &handler, FCPIntent intent, const QString &label, bool expectSuccess,
                 QTextStream &out)
{
    try {
        const FCPIntentReply reply = execute(handler, std::move(intent));
        // A dash means the reply patched no chat at all; 0 means it patched a chat that has no
        // threads.
        const QString threads = reply.patch && reply.patch->chat ? QString::number(reply.patch->chat->threads.size())
                                                                  : QStringLiteral("-");
        const bool settings = reply.patch && reply.patch->settings;
        out << (reply.success == expectSuccess ? "PASS " : "FAIL ") << label << ": success=" << boolText(reply.success)
            << " (expected " << boolText(expectSuccess) << ") err=" << orDash(reply.errorText)
            << " patch.chat.threads=" << threads << " patch.settings=" << boolText(settings) << '\n';
    } catch (const std::exception &error) {
        out << (expectSuccess ? "FAIL " : "PASS ") << label << ": THREW " << errorText(error)
            << " (expectSuccess=" << boolText(expectSuccess) << ")\n";
    }
    // Flushed after each step, so the finished lines are already out if a later step hangs or ends
    // the process.
    out.flush();
}

// Names A and B come out as ["A", "B"], and an empty list as []. Quotes inside a name are not
// escaped, so this is for reading, not parsing.
QString quotedList(const QList<QString> &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Compact JSON keeps a map or list on one report line. A bare scalar is not a JSON document for
// QJsonDocument and renders as empty text.
QString rendered(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// Each require raises a Lua error when its module cannot be loaded, which is what makes the probe
// fail. The returned table is only printed: a missing dispatch would show as typedAdapter "nil",
// not as a failure. The dispatch function itself is not called.
const QString probeScript = QStringLiteral(R"lua(
local ax = require("hs.axuielement")
local app = require("hs.application")
local fcp = require("cp.apple.finalcutpro")
local mentions = require("quorvel.timeline_mentions")
local running = app.runningApplications()
local system = ax.systemWideElement()
return {
  lua = _VERSION,
  ax = type(ax),
  app = type(app),
  runningApplications = #running,
  systemElement = type(system),
  finalCutWrapper = type(fcp),
  typedAdapter = type(mentions.dispatch),
}
)lua");

// Sends one request and one reply through encoding and decoding, and throws at the first mismatch.
// The paths are just sample text to compare.
void checkTimelineMentionWire()
{
    const QString workspace = QStringLiteral("/tmp/quorvel-wire-selftest");
    const QString library = QStringLiteral("/tmp/Test.fcpbundle");
    const FCPIntentEnvelope sent{FCPIntent(FCPIntent::ResolveTimelineMentions{{workspace, library}}), std::nullopt};
    const FCPIntentEnvelope received = decodeIntentEnvelope(coding::encodeJson(sent, coding::JsonStyle::wire));
    const auto *resolve = std::get_if<FCPIntent::ResolveTimelineMentions>(&received.intent.value);
    // The pointer is null when the envelope decodes to another kind of intent, so it must be
    // tested before the fields are read.
    if (!resolve || resolve->value.workspacePath != workspace || resolve->value.libraryPath != library)
        throw std::runtime_error("Timeline mention wire request did not round-trip.");

    // Covers the reply direction. The optional inventory is tested first, because a reply that
    // lost it has no fields to compare.
    FCPIntentReply reply;
    reply.success = true;
    reply.timelineMentionInventory = FCPTimelineMentionInventoryReply{2, QStringLiteral("Demo Project")};
    const auto decoded = coding::decodeJson<FCPIntentReply>(encodeIntentReply(reply));
    if (!decoded.timelineMentionInventory || decoded.timelineMentionInventory->selectionCount != 2
        || decoded.timelineMentionInventory->displayedProjectName != QLatin1String("Demo Project"))
        throw std::runtime_error("Timeline mention inventory reply did not round-trip.");
}

} // namespace

// Goes from the cheapest check to the one that depends most on others: the wire check needs no
// runtime, and the script needs a started one. The first exception ends the test.
int runCommandPostRuntimeSelfTest(QuorvelCommandPostRuntimeCoordinator &runtime, QTextStream &out)
{
    try {
        checkTimelineMentionWire();
        const QVariantMap startup = runtime.startIfNeeded();
        const QVariant probe = runtime.evaluateLua(probeScript);
        // Printed only after all three steps have returned, so a run never shows a PASS heading
        // followed by a FAIL.
        out << "COMMANDPOST RUNTIME SELFTEST PASS\n"
            << "  timeline mention wire: pass\n"
            << "  startup: " << rendered(startup) << '\n'
            << "  probe: " << rendered(probe) << '\n';
        out.flush();
        return 0;
    } catch (const QuorvelCommandPostRuntimeCoordinator::RuntimeError &error) {
        // Has its own handler because the runtime's errors are worded by description(). Both
        // handlers fall through to the shared flush and the exit status 1.
        out << "COMMANDPOST RUNTIME SELFTEST FAIL: " << error.description() << '\n';
    } catch (const std::exception &error) {
        out << "COMMANDPOST RUNTIME SELFTEST FAIL: " << errorText(error) << '\n';
    }
    out.flush();
    return 1;
}

void runViewSelfTest(const FCPIntentHandler &handler, const QString &workspacePath, QTextStream &out)
{
    // Declared outside the try block because the rest of the function reads it once the call has
    // succeeded.
    FCPIntentReply reply;
    try {
        reply = execute(handler, FCPIntent(FCPIntent::ViewRequest{{workspacePath, std::nullopt, std::nullopt}}));
    } catch (const std::exception &error) {
        out << "SELFTEST ERROR: " << errorText(error) << '\n';
        out.flush();
        return;
    }
    // A reply can arrive without a view; its success flag and error text are then the only clues,
    // so both are printed.
    if (!reply.view) {
        out << "SELFTEST FAIL: reply carried no FCPView. success=" << boolText(reply.success)
            << " error=" << orDash(reply.errorText) << '\n';
        out.flush();
        return;
    }
    const FCPView &view = *reply.view;
    // Reads "step 2" while preparation is at step 2, and "nil" when the workspace has no
    // preparation state.
    const QString prep = view.workspace.prep ? QStringLiteral("step ") + QString::number(view.workspace.prep->currentStep)
                                             : QStringLiteral("nil");
    const QString active = view.chat.activeThreadID ? uuidText(*view.chat.activeThreadID) : QStringLiteral("-");
    // Line breaks in the summary become " | ", so each field keeps to its own line: a summary of
    // two lines A and B prints as "A | B".
    out << "SELFTEST viewRequest OK for " << workspacePath << '\n'
        << "  workspace.summary : " << QString(view.workspace.summary).replace(QLatin1Char('\n'), QStringLiteral(" | ")) << '\n'
        << "  workspace.ready   : " << boolText(view.workspace.isReadyForChat) << "  prep: " << prep << '\n'
        << "  chat.threads      : " << view.chat.threads.size() << "  active: " << active
        << "  messages: " << view.chat.messages.size() << '\n'
        << "  assets            : " << view.assets.analyzedCount << '/' << view.assets.totalCount
        << " analyzed  rows: " << view.assets.rows.size() << "  extVols: " << quotedList(view.assets.externalVolumeNames) << '\n'
        << "  settings          : contextKind=" << view.settings.contextKind << " scope=" << view.settings.assetScope
        << " backend=" << view.settings.backendIdentifier << " model=" << view.settings.modelDisplayName << '\n'
        << "  settings.target   : " << view.settings.turnTargetKind << " '" << view.settings.turnTargetProjectName
        << "' src=" << view.settings.turnTargetSource << '\n'
        << "  mentions          : workspace=" << view.mentions.workspaceItems.size()
        << " fcpObject=" << view.mentions.fcpObjectItems.size() << '\n'
        << "  files.roots       : " << view.files.documentRoots.size() << '\n';
    out.flush();
}

// Works on a thread it creates itself and deletes again, then tries settings and two requests that
// must be refused. The asset scope and turn target it sets are not put back afterwards.
void runIntentSelfTest(const FCPIntentHandler &handler, const QString &workspacePath, QTextStream &out)
{
    // Taken before anything is created: it is the baseline for both count checks and for
    // recognising the new thread.
    const QList<QUuid> before = threadIDs(handler, workspacePath);
    out << "SUITE start: " << before.size() << " threads\n";
    out.flush();

    FCPThreadCreateRequest create{workspacePath, QStringLiteral("Selftest Thread"), QStringLiteral("opencode"),
                                  std::nullopt, std::nullopt, QUuid::createUuid()};
    runLabelled(handler, FCPIntent(FCPIntent::CreateThread{create}), QStringLiteral("createThread"), true, out);
    const QList<QUuid> after = threadIDs(handler, workspacePath);
    // Counts in a newly read view, so the reply's own claim of success is not enough. Starting
    // from 3 threads, this expects 4.
    if (after.size() == before.size() + 1)
        out << "PASS createThread persisted (+1)\n";
    else
        out << "FAIL createThread count " << before.size() << "->" << after.size() << '\n';
    out.flush();

    // The new thread is the first id absent from the baseline: with A and B before and A, B and C
    // after, it is C. Without one, the rename, activate and delete steps are skipped, so they do
    // not touch a thread that was there before.
    const auto created = std::find_if(after.begin(), after.end(), [&](const QUuid &id) { return !before.contains(id); });
    if (created != after.end()) {
        const QUuid thread = *created;
        runLabelled(handler, FCPIntent(FCPIntent::RenameThread{{workspacePath, thread, QStringLiteral("Renamed By Selftest")}}),
                    QStringLiteral("renameThread"), true, out);
        runLabelled(handler, FCPIntent(FCPIntent::SetActiveThread{{workspacePath, thread}}), QStringLiteral("setActiveThread"),
                    true, out);
        runLabelled(handler, FCPIntent(FCPIntent::DeleteThread{{workspacePath, thread}}), QStringLiteral("deleteThread"), true,
                    out);
        // Must be back at the baseline, for example 3, then 4 after creation, then 3 again.
        const qsizetype count = threadIDs(handler, workspacePath).size();
        if (count == before.size())
            out << "PASS deleteThread restored count\n";
        else
            out << "FAIL deleteThread count " << count << " != " << before.size() << '\n';
        out.flush();
    }

    runLabelled(handler, FCPIntent(FCPIntent::SetAssetScope{{workspacePath, QStringLiteral("event")}}),
                QStringLiteral("setAssetScope(event)"), true, out);
    runLabelled(handler,
                FCPIntent(FCPIntent::SetTurnTarget{{workspacePath, FCPTurnTargetSelectRequest::LibraryScope{}}}),
                QStringLiteral("setTurnTarget(libraryScope)"), true, out);
    // Looks at the effect in a fresh view: any source other than "workspace_binding" counts as
    // changed. If the view cannot be read, this check prints nothing.
    if (const auto view = readView(handler, workspacePath)) {
        if (view->settings.turnTargetSource == QLatin1String("workspace_binding"))
            out << "FAIL setTurnTarget did not change source\n";
        else
            out << "PASS setTurnTarget wrote fcp_target.json (source=" << view->settings.turnTargetSource << ")\n";
        out.flush();
    }
    // The request names no event, so the handler is expected to refuse it; a success here is
    // reported as FAIL.
    runLabelled(handler,
                FCPIntent(FCPIntent::SetEventPolicy{{workspacePath, std::nullopt, QString(), std::nullopt, true}}),
                QStringLiteral("setEventPolicy(no-event-identity)"), false, out);
    // A newly generated id belongs to no running turn, so cancelling it has to fail.
    runLabelled(handler, FCPIntent(FCPIntent::CancelTurn{QUuid::createUuid()}), QStringLiteral("cancelTurn(bogus jobID)"),
                false, out);
    out << "SUITE done\n";
    out.flush();
}

// Runs two separate inventory reads, each with its own try block, so the mention check still runs
// when the project check throws.
void runLibrarySelfTest(const FCPIntentHandler &handler, const QString &workspacePath, const QString &libraryPath,
                        QTextStream &out)
{
    try {
        const FCPIntentReply reply =
            execute(handler, FCPIntent(FCPIntent::ReadProjectTargetInventory{{workspacePath, libraryPath}}));
        if (const auto &inventory = reply.projectTargetInventory) {
            // Sums over all events, empty ones included: events with 2, 0 and 3 projects print
            // events=3 projects=5.
            qsizetype projects = 0;
            for (const auto &event : inventory->events)
                projects += event.projects.size();
            out << "PASS readProjectTargetInventory: lib='" << inventory->libraryName << "' events=" << inventory->events.size()
                << " projects=" << projects << '\n';
            // Prints a sample of at most three events with three projects each; mid stops at the
            // end of a shorter list. The totals above still cover everything.
            for (const auto &event : inventory->events.mid(0, 3)) {
                QStringList names;
                for (const auto &project : event.projects.mid(0, 3))
                    names << project.projectName;
                out << "   event '" << event.eventName << "' projects=" << names.join(QStringLiteral(", ")) << '\n';
            }
        } else {
            out << "FAIL readProjectTargetInventory: no sidecar. success=" << boolText(reply.success)
                << " err=" << orDash(reply.errorText) << '\n';
        }
    } catch (const std::exception &error) {
        out << "FAIL readProjectTargetInventory THREW: " << errorText(error) << '\n';
    }
    out.flush();

    try {
        const FCPIntentReply reply = execute(handler, FCPIntent(FCPIntent::ReadMentionInventory{{workspacePath, libraryPath}}));
        // Mentions arrive inside the patch, and both levels are optional, so the patch must be
        // tested first.
        if (reply.patch && reply.patch->mentions) {
            const auto &mentions = *reply.patch->mentions;
            out << "PASS readMentionInventory: fcpObjectItems=" << mentions.fcpObjectItems.size()
                << " workspaceItems=" << mentions.workspaceItems.size() << '\n';
            // At most four items are listed, enough to see how a name maps to its mention syntax.
            for (const auto &item : mentions.fcpObjectItems.mid(0, 4))
                out << "   " << item.kind << ": '" << item.displayName << "' -> " << item.syntax << '\n';
        } else {
            out << "FAIL readMentionInventory: no mentions patch. success=" << boolText(reply.success)
                << " err=" << orDash(reply.errorText) << '\n';
        }
    } catch (const std::exception &error) {
        out << "FAIL readMentionInventory THREW: " << errorText(error) << '\n';
    }
    out.flush();
}

} // namespace quorvel::BrokerSelfTests
