// The agent's turn of the demo: Claude Code (the scripted stand-in of the tests unless a signed-in
// one is asked for) runs in the project's workspace with the editor's workspace tools deployed,
// reads the draft, rewrites it, checks it and applies it over the editor's local API.
#include "tools/editor-demo/EditorDemo.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/AsyncChannel.h"
#include "shared/agents/ClaudeCodeBackend.h"
#include "shared/config/StandardDefaults.h"
#include "shared/runtimes/TerminalModePrologue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvel::EditorDemo {

namespace {

// The paths are relative to the workspace the agent is started in, and the three scripts named
// here are the ones letTheAgentEdit checks for before it sends this text, so a renamed tool has to
// change in both places.
const QString agentPrompt = QStringLiteral(
    "Shorten this project to 5 seconds with the editor's workspace tools in .quorvel/tools (run them with node): read the "
    "draft with get_draft.js --output drafts/agent-edit.yaml --overwrite, make every step that ends at 6 seconds end at 5 "
    "seconds, check the file with validate_draft.js --yaml_file drafts/agent-edit.yaml, then apply it with edit_draft.js "
    "--yaml_file drafts/agent-edit.yaml. Leave the title \"50%\" as it is.");

// The agent the demo's home offers: ~/.local/bin/claude, else the one on PATH.
QString claudeProgram()
{
    // An installation in the demo's own home wins over PATH, but only when the file can be
    // executed; otherwise the search goes on below.
    const QString own = QDir::homePath() + QStringLiteral("/.local/bin/claude");
    if (QFileInfo(own).isExecutable())
        return own;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("claude"));
    if (found.isEmpty())
        throw DemoFailure("No claude is installed for the agent's turn.");
    return found;
}

QString shortened(const QString &text, int limit = 160)
{
    // Line breaks and runs of spaces become single spaces first, so a tool's input stays on one
    // line of the report. With the limit of 160, a text of 161 characters becomes its first 159
    // and an ellipsis, 160 in all.
    const QString flat = text.simplified();
    return flat.size() > limit ? flat.left(limit - 1) + QChar(0x2026) : flat;
}

} // namespace

double timelineEnd(const QList<TrackRowModel> &tracks)
{
    // The segments need not be in order, since the largest end wins: ends at 4, 6 and 5 give 6.
    // Without tracks or segments the result is 0.
    double end = 0;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            end = std::max(end, segment.targetEnd());
    return end;
}

QCoro::Task<AgentEditResult> letTheAgentEdit(EditorStore &store, const Folders &folders, const SampleProject &sample, bool realAgent)
{
    AgentEditResult result;
    // Measured before the agent is started, because its edit changes this same store while the
    // coroutine waits for events.
    result.durationBefore = timelineEnd(store.tracks());
    TerminalModePrologue::deployCLITools(sample.workspace);
    // The folder is read back after the deployment, so a tool that did not arrive stops the leg
    // here, under its own name, before the agent is started.
    const QStringList deployed =
        QDir(sample.workspace + QStringLiteral("/.quorvel/tools")).entryList({QStringLiteral("*.js")}, QDir::Files);
    for (const char *tool : {"get_draft.js", "edit_draft.js", "validate_draft.js"})
        if (!deployed.contains(QLatin1String(tool)))
            throw DemoFailure(QStringLiteral("The workspace tool %1 was not deployed.").arg(QLatin1String(tool)).toStdString());
    say(QStringLiteral("  %1 workspace tools deployed in .quorvel/tools").arg(deployed.size()));
    // The tools reach the editor through QuorvelCLI of this build.
    qputenv("QUORVEL_CLI", QFile::encodeName(folders.resources + QStringLiteral("/QuorvelCLI/quorvel")));

    const QString program = claudeProgram();
    // The program found above is put in the settings before the backend is made and started.
    // `realAgent` does not take part in this choice: it only picks the name reported in the
    // result, while the home folder and PATH decide what runs.
    StandardDefaults::setString(ClaudeCodeBackend::binaryPathKey, program);
    result.agent = realAgent ? QStringLiteral("Claude Code") : QStringLiteral("the scripted test agent");
    ClaudeCodeBackend agent(QStringLiteral("sonnet"), std::nullopt);
    agent.setDraftSessionID(QStringLiteral("editor-demo"));
    QCoro::Task<> starting = agent.start(sample.workspace, std::nullopt);
    co_await std::move(starting);
    say(QStringLiteral("  the prompt: %1").arg(agentPrompt));
    AgentEventStream events = agent.sendMessage(agentPrompt, agent.currentSessionId().value_or(QString()));
    // C++ allows no co_await inside a catch handler, so an exception is kept here and the agent is
    // stopped after the handler, on success and failure alike.
    std::exception_ptr failure;
    try {
        while (true) {
            QCoro::Task<std::optional<AgentEvent>> waiting = events.next();
            const std::optional<AgentEvent> event = co_await std::move(waiting);
            // An empty optional is the end of the stream and the only way out of this loop apart
            // from an exception.
            if (!event)
                break;
            if (const auto *tool = std::get_if<AgentEvents::ToolStart>(&*event)) {
                const QString input = tool->input ? QString::fromStdString(tool->input->dump()) : QString();
                say(QStringLiteral("  agent tool: %1 %2").arg(tool->toolName, shortened(input)));
            } else if (std::holds_alternative<AgentEvents::MessageStart>(*event)) {
                // A space separates one message from the next, and none precedes the first: the
                // messages "Done" and "Checked" give "Done Checked". Pieces of the same message
                // are joined without one below.
                if (!result.answer.isEmpty())
                    result.answer += u' ';
            } else if (const auto *text = std::get_if<AgentEvents::MessageContent>(&*event)) {
                result.answer += text->content;
            } else if (const auto *error = std::get_if<AgentEvents::Error>(&*event)) {
                // An error event is only printed. The loop reads on, and whether the turn
                // succeeded is judged later by the caller from the undo label and the durations.
                say(QStringLiteral("  agent error: %1").arg(error->message));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> stopping = agent.stop();
    co_await std::move(stopping);
    if (failure)
        std::rethrow_exception(failure);
    // Read only after the agent has stopped and no failure was kept. With an empty undo stack the
    // label stays empty, which the caller's check for an "Agent Edit" step then rejects.
    result.durationAfter = timelineEnd(store.tracks());
    if (!store.history().editorHistory().undoStack().isEmpty())
        result.undoLabel = store.history().editorHistory().undoStack().last().label;
    co_return result;
}

} // namespace quorvel::EditorDemo
