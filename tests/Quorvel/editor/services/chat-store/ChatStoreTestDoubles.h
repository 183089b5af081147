#pragma once

#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "platform/foundation/OneShot.h"
#include "shared/agents/AgentBackend.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace quorvel::testing {

// The project view model as the chat store sees it: one project in memory, every save counted. Like
// the view model, it posts its notifications as itself.
class FakeChatProjectHost : public QObject, public ChatProjectHost {
public:
    std::optional<Project> project;
    std::optional<QString> workspace;
    int saves = 0;
    int manifestWrites = 0;
    int uploadStarts = 0;
    QStringList appliedYAML;
    // When set, every metadata change waits for it before it applies; `heldMetadataChanges` counts
    // the changes that came to wait.
    std::optional<OneShot<>> metadataGate;
    int heldMetadataChanges = 0;

    std::optional<Project> currentProject() const override { return project; }
    std::optional<QString> currentProjectWorkspaceURL() const override { return workspace; }
    QCoro::Task<> mutateProjectMetadata(std::function<void(Project &)> change) override
    {
        if (metadataGate) {
            const OneShot<> gate = *metadataGate;
            ++heldMetadataChanges;
            co_await gate.wait();
        }
        if (project) {
            change(*project);
            ++saves;
        }
        co_return;
    }
    void mutateProjectInMemory(const std::function<void(Project &)> &change) override
    {
        if (project)
            change(*project);
    }
    QCoro::Task<> mutateCurrentProjectAndSave(std::function<void(Project &)> change) override
    {
        if (project) {
            change(*project);
            ++saves;
            ++projectWrites;
            publish();
        }
        co_return;
    }
    QList<QUuid> segmentsUsingAsset(const QUuid &assetKey) const override
    {
        QList<QUuid> ids;
        if (!project)
            return ids;
        for (const TrackRowModel &track : project->draft.timeline.tracks) {
            for (const SegmentModel &segment : track.segments) {
                if (segment.assetKey == assetKey)
                    ids.append(segment.id);
            }
        }
        return ids;
    }
    QCoro::Task<> removeAsset(AssetModel asset, bool deleteWorkspaceFile) override
    {
        removedAssets.append(asset.assetKey);
        removalDeletesFiles = deleteWorkspaceFile;
        if (project)
            project->draft.timeline.assets.removeIf([&](const AssetModel &held) { return held.assetKey == asset.assetKey; });
        co_return;
    }
    BackendAPIService *backendAPIService() const override { return backend; }
    void observeCurrentProject(QObject *context, std::function<void()> onChange) override
    {
        observers.append({QPointer<QObject>(context), std::move(onChange)});
    }
    const QObject *notificationSender() const override { return this; }
    // Publishes the project again, as the view model does after every change.
    void publish()
    {
        for (const auto &[context, onChange] : std::as_const(observers)) {
            if (context)
                onChange();
        }
    }

    int projectWrites = 0;
    BackendAPIService *backend = nullptr;
    QList<QUuid> removedAssets;
    bool removalDeletesFiles = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> observers;

    QCoro::Task<> clearChat() override
    {
        if (project) {
            project->inactiveChatThreads.insert(project->chatThread.id, project->chatThread);
            project->chatThread = newThread(newChatThreadTitle);
        }
        co_return;
    }
    void startBackgroundUploads() override { ++uploadStarts; }
    QCoro::Task<> writeAssetManifestSnapshot() override
    {
        ++manifestWrites;
        co_return;
    }
    QCoro::Task<YAMLApplication> applyAIGeneratedYAML(QString yaml) override
    {
        appliedYAML.append(yaml);
        YAMLApplication application;
        application.resolvedYAML = yaml;
        co_return application;
    }

    static ChatThreadModel newThread(const QString &title, QDateTime createdAt = QDateTime::currentDateTimeUtc())
    {
        return ChatThreadModel{QUuid::createUuid(), title, createdAt, createdAt, {}, std::nullopt, std::nullopt};
    }
};

// One scripted turn of the scripted agent: the events it streams, then how the stream ends.
struct ScriptedTurn {
    QList<AgentEvent> events;
    // Ends the stream with this error instead of finishing it.
    std::optional<OpenCodeError> failure;
    // The agent process dies with the failure (as a killed server does).
    bool dies = false;
    // The stream stays open until the test finishes it through `openStream`.
    bool holdsOpen = false;
};

// A stand-in for a signed-in coding agent behind the AgentBackend contract: sessions in memory,
// turns from a script shared by every instance it makes.
class ScriptedAgentBackend : public AgentBackend {
public:
    struct Script {
        std::deque<ScriptedTurn> turns;
        QList<OpenCodeMessageResponse> storedMessages;
        // Start reports no session at all.
        bool startsWithoutSession = false;
        // Start fails with this error instead.
        std::optional<OpenCodeError> startFailure;
        // Start throws this instead (an error of any type).
        std::exception_ptr startThrows;
        // A running instance fails its health check.
        bool unhealthy = false;
        // When set, every start waits for it before it answers.
        std::optional<OneShot<>> startGate;
        // When set, every cancel waits for it before it answers.
        std::optional<OneShot<>> cancelGate;
        // Instances made, in order, and how each was used.
        int instances = 0;
        int starts = 0;
        int stops = 0;
        QStringList sentPrompts;
        QStringList startSessions; // the session each start resumed ("" for none)
        int resumes = 0;
        std::optional<AgentEventStream::Sender> openStream;
        QString nextSessionId = QStringLiteral("ses_A");
        // Every cancel, stop, send and session deletion, in order: "cancel ses_A", "stop",
        // "send <prompt>", "delete ses_A".
        QStringList calls;
        QStringList deletedSessions;
    };

    explicit ScriptedAgentBackend(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    bool isRunning() const override { return m_running; }
    std::optional<QString> currentSessionId() const override { return m_sessionId; }
    std::optional<OpenCodeError> lastError() const override { return std::nullopt; }
    bool lastTerminationWasLikelyOOM() const override { return false; }
    qint32 inFlightProcessPID() const override { return 0; }
    bool supportsStoppedSessionHistory() const override { return false; }
    void setDraftSessionID(const std::optional<QString> &) override {}
    QCoro::Task<> start(QString, std::optional<QString> sessionId) override
    {
        ++m_script->starts;
        m_script->startSessions.append(sessionId.value_or(QString()));
        if (m_script->startGate) {
            const OneShot<> gate = *m_script->startGate;
            co_await gate.wait();
        }
        if (m_script->startFailure)
            throw *m_script->startFailure;
        if (m_script->startThrows)
            std::rethrow_exception(m_script->startThrows);
        m_running = true;
        if (m_script->startsWithoutSession)
            m_sessionId.reset();
        else
            m_sessionId = sessionId ? *sessionId : m_script->nextSessionId;
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++m_script->stops;
        m_script->calls.append(QStringLiteral("stop"));
        m_running = false;
        co_return;
    }
    std::shared_ptr<AgentBackend> makeFreshInstance() const override
    {
        ++m_script->instances;
        return std::make_unique<ScriptedAgentBackend>(m_script);
    }
    bool isBound(const QString &) const override { return m_running; }
    QCoro::Task<bool> verifyHealth() override { co_return m_running && !m_script->unhealthy; }
    QCoro::Task<> deleteSession(QString sessionId) override
    {
        m_script->calls.append(QStringLiteral("delete ") + sessionId);
        m_script->deletedSessions.append(sessionId);
        co_return;
    }
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString) override { co_return std::nullopt; }
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override { co_return {}; }
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString) override { co_return m_script->storedMessages; }
    AgentEventStream sendMessage(const QString &content, const QString &) override
    {
        m_script->sentPrompts.append(content);
        m_script->calls.append(QStringLiteral("send ") + content);
        return play();
    }
    AgentEventStream resumeMessageStream(const QString &) override
    {
        ++m_script->resumes;
        return play();
    }
    QCoro::Task<> cancel(QString sessionId) override
    {
        m_script->calls.append(QStringLiteral("cancel ") + sessionId);
        if (m_script->cancelGate) {
            const OneShot<> gate = *m_script->cancelGate;
            co_await gate.wait();
        }
    }
    bool updateModelConfig(const QString &modelId, const std::optional<QString> &effort) override
    {
        m_modelId = modelId;
        m_effort = effort;
        return true;
    }
    bool matchesModelConfig(const QString &modelId, const std::optional<QString> &effort) const override
    {
        return m_modelId == modelId && m_effort == effort;
    }

private:
    AgentEventStream play()
    {
        AgentEventStream stream;
        const auto sender = stream.sender();
        ScriptedTurn turn;
        if (!m_script->turns.empty()) {
            turn = m_script->turns.front();
            m_script->turns.pop_front();
        }
        for (const AgentEvent &event : turn.events)
            sender.send(event);
        if (turn.dies)
            m_running = false;
        if (turn.holdsOpen)
            m_script->openStream = sender;
        else if (turn.failure)
            sender.finish(std::make_exception_ptr(*turn.failure));
        else
            sender.finish();
        return stream;
    }

    std::shared_ptr<Script> m_script;
    bool m_running = false;
    std::optional<QString> m_sessionId;
    QString m_modelId;
    std::optional<QString> m_effort;
};

} // namespace quorvel::testing
