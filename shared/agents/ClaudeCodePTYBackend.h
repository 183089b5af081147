#pragma once

#include "shared/agents/AgentLaunchSpec.h"
#include "shared/agents/LocalAgentBackend.h"

#include "platform/foundation/TaskScope.h"

#include <QByteArray>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace quorvel {

class SessionJSONLTailer;

// The agent backend that keeps one Claude Code running interactively in a pseudo-terminal
// without a window. It types into the terminal (the answer to the permission-mode warning, each
// message as a bracketed paste and Enter, Ctrl-C to cancel), reads the screen only to learn when
// Claude Code is ready, and learns what a turn produces from the session transcript, which it
// follows until the turn's duration line. Lives on the main thread.
class ClaudeCodePTYBackend final : public LocalAgentBackend {
    Q_OBJECT

public:
    static inline const QString placeholderPrefix = QStringLiteral("quorvel-claude-pty-pending-");
    static constexpr qsizetype recentOutputLimit = 24000;
    using LaunchSpecMaker = std::function<AgentLaunchSpec(AgentLaunchSpec::TerminalModeAgent, const QString &,
                                                          const std::optional<QString> &)>;

    // How long the turn waits for Claude Code's input prompt, the pause between pasting and
    // Enter, and how long the first turn looks for the new transcript.
    struct Timing {
        double readinessSeconds = 4.0;
        double submitDelaySeconds = 0.6;
        double discoverySeconds = 10.0;
    };

    ClaudeCodePTYBackend(const QString &modelId, const std::optional<QString> &reasoningEffort, QObject *parent = nullptr);
    ~ClaudeCodePTYBackend() override;

    // The launch specification of the terminal; AgentLaunchSpec::make unless replaced.
    void setLaunchSpecMaker(LaunchSpecMaker maker) { m_makeLaunchSpec = std::move(maker); }
    void setTiming(Timing timing) { m_timing = timing; }

    // The terminal's Claude Code is no process of a run of its own.
    qint32 inFlightProcessPID() const override { return 0; }

    void setDraftSessionID(const std::optional<QString> &draftSessionID) override { m_quorvelDraftSessionID = draftSessionID; }
    QCoro::Task<> start(QString projectPath, std::optional<QString> sessionId) override;
    std::shared_ptr<AgentBackend> makeFreshInstance() const override;
    QCoro::Task<bool> verifyHealth() override;

    QCoro::Task<> deleteSession(QString sessionId) override;
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) override;
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;

    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    AgentEventStream resumeMessageStream(const QString &sessionId) override;
    // Ctrl-C to the terminal; the turn in progress stops following its transcript.
    QCoro::Task<> cancel(QString sessionId) override;

    const std::optional<QString> &sessionJSONLPath() const { return m_sessionJSONLPath; }
    // The terminal's latest output, raw, at most recentOutputLimit bytes.
    QByteArray recentOutput() const;
    // The terminal child's process id; 0 without a terminal.
    qint64 terminalProcessId() const;

    // ---- Pieces with their own rules ---------------------------------------------------------
    // Everything after the first "/", or the id unchanged.
    static QString normalizeModelId(const QString &modelId);
    // The text without OSC, CSI and other escape sequences.
    static QString strippingTerminalEscapes(const QString &text);
    // Lower-case letters and digits of the escape-free text, nothing else.
    static QString normalizedScreenText(const QByteArray &output);
    static bool isBypassPermissionsWarning(const QString &normalized);
    // Names of the ".jsonl" files of a folder; empty when it cannot be listed.
    static QSet<QString> jsonlNames(const QString &folder);
    // The new transcript among `names`: the name that sorts first; nothing when there is none.
    static std::optional<QString> pickNewTranscript(const QString &folder, QStringList names);

private:
    class RecordingTerminal;
    struct Turn;

    // Stopping ends the whole terminal, not only the turn.
    QCoro::Task<> endRun() override;
    void endTerminal();
    static QCoro::Task<> turnTask(QPointer<ClaudeCodePTYBackend> self, QString content, AgentEventStream::Sender sender);
    static QCoro::Task<> runTurn(QPointer<ClaudeCodePTYBackend> self, QString content, AgentEventStream::Sender sender);
    static QCoro::Task<> waitForReadiness(QPointer<ClaudeCodePTYBackend> self);
    static QCoro::Task<> submitPrompt(QPointer<ClaudeCodePTYBackend> self, QString prompt);
    static QCoro::Task<QString> discoverSessionJSONL(QPointer<ClaudeCodePTYBackend> self, std::shared_ptr<Turn> turn);
    void followTranscript(const std::shared_ptr<Turn> &turn, bool fromBeginning);
    void send(const QByteArray &bytes);

    std::optional<QString> m_quorvelDraftSessionID;
    std::unique_ptr<RecordingTerminal> m_terminal;
    std::optional<QString> m_sessionJSONLPath;
    QSet<QString> m_preExistingJSONLNames;
    std::shared_ptr<Turn> m_activeTurn;
    QList<std::shared_ptr<Turn>> m_turns;
    LaunchSpecMaker m_makeLaunchSpec;
    Timing m_timing;
    // Last: a turn still waiting ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("ClaudeCodePTYBackend")};
};

} // namespace quorvel
