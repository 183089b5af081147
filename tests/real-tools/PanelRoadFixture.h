#pragma once

// The background agent as the panel meets it, for whole turns of the real Claude Code and
// OpenCode: a prompt over the agent's socket with its events, the turn run choosing the agent as
// it does for every user, and a scripted model on loopback that is also the backend (the model
// proxy, its key and a backend tool's route). The backend address reaches both agents from the
// one setting, QUORVEL_BACKEND_BASE_URL.

#include "AgentTools.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/turns/FCPTurnIntents.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/xpc/XpcListener.h"
#include "shared/protocol/FCPClientEvent.h"
#include "tests/fakes/FakeModelServer.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/final-cut-agent/turns/LibraryBoundWorkspace.h"
#include "tests/testkit/FileContents.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace quorvel::testing {

class PanelRoadFixture : public ::testing::Test {
protected:
    using json = nlohmann::json;
    using Reply = FakeModelServer::Reply;

    static inline const QString accessToken = QStringLiteral("scripted-access-token");
    static inline const QString note = QStringLiteral("made by the agent");

    void SetUp() override
    {
        if (agentToolPath(QStringLiteral("claude")).isEmpty() || agentToolPath(QStringLiteral("opencode")).isEmpty())
            GTEST_SKIP() << "the real Claude Code and OpenCode are not installed (scripts/deps installs them)";
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        // The backend, its model proxy and Anthropic's API are the scripted server.
        setVariable("QUORVEL_BACKEND_BASE_URL", model.baseURL());
        setVariable("ANTHROPIC_BASE_URL", model.baseURL());
        setVariable("ANTHROPIC_API_KEY", QStringLiteral("sk-ant-scripted"));
        setVariable("CLAUDE_CODE_MAX_RETRIES", QStringLiteral("1"));
        // Where the agent finds its OpenCode: the managed install, here the checkout's.
        setVariable("QUORVEL_FINAL_CUT_AGENT_BROKER", QStringLiteral("1"));
        const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli");
        QDir().mkpath(PlatformPaths::quorvelSupportDirectory());
        // An earlier test may have left an install of its own there, links to some of its parts.
        if (const QFileInfo found(managed); found.isDir() && !found.isSymLink())
            QDir(managed).removeRecursively();
        QFile::remove(managed);
        ASSERT_TRUE(QFile::link(sourceDir() + QStringLiteral("/.tools/agents"), managed));
        // The Node.js runtime the agent installs for OpenCode's workspace tools: this machine's.
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            GTEST_SKIP() << "no Node.js on this machine";
        const QString runtime = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin");
        QDir().mkpath(runtime);
        QFile::remove(runtime + QStringLiteral("/node"));
        ASSERT_TRUE(QFile::link(node, runtime + QStringLiteral("/node")));
        // Where it finds Claude Code: the user's own ~/.local/bin.
        QDir().mkpath(isolatedHome() + QStringLiteral("/.local/bin"));
        QFile::remove(isolatedHome() + QStringLiteral("/.local/bin/claude"));
        ASSERT_TRUE(QFile::link(agentToolPath(QStringLiteral("claude")), isolatedHome() + QStringLiteral("/.local/bin/claude")));
        // Claude Code skips its permission prompts for root only in a disposable container, which
        // the user declares in the environment the agent's children inherit.
        if (geteuid() == 0)
            setVariable("IS_SANDBOX", QStringLiteral("1"));

        const LibraryBoundWorkspace bound(scratch);
        workspacePath = bound.workspacePath;
        library = bound.library;
        for (const auto &[name, value] : bound.variables(QStringLiteral(QUORVEL_STAGED_RESOURCES_DIR)))
            setVariable(name, value);

        // The turn intents with the agents every user gets.
        FCPIntentServices services;
        services.installers.append([](FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                                      FCPBrokerRuntimeDataStore &store) { installTurnIntents(handler, reader, store); });
        channel = makeFCPIntentChannel(std::move(services));
        serviceName = QStringLiteral("test.real-turns.") + QUuid::createUuid().toString(QUuid::Id128);
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(serviceName));
        service->resumeListener();
    }
    void TearDown() override
    {
        if (service) {
            service->stopListening();
            channel->waitForIdle();
        }
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
    }
    void setVariable(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set.append(name);
    }

    // One intent call as the panel makes it; the reply and the events it streamed.
    struct Sent {
        FCPIntentReply reply;
        QList<FCPClientEvent> events;
        QStringList texts(FCPClientEvent::Kind kind) const
        {
            QStringList found;
            for (const FCPClientEvent &event : events)
                if (event.kind == kind)
                    found.append(event.text.value_or(QString()));
            return found;
        }
    };
    Sent send(const json &intent) const
    {
        PanelCall call(serviceName, body(intent));
        return answer(call);
    }
    // The reply of a call sent earlier, with the events it streamed; the turns run on this
    // thread's event loop, as they do in the agent, while it waits.
    static Sent answer(PanelCall &call)
    {
        auto replied = call.state->replied.get_future();
        const bool answered = processEventsUntil(
            [&] { return replied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::minutes(3));
        if (!answered)
            throw std::runtime_error("no reply");
        Sent sent{coding::decodeJson<FCPIntentReply>(replied.get()), {}};
        for (const QByteArray &data : call.events())
            sent.events.append(coding::decodeJson<FCPClientEvent>(data));
        return sent;
    }
    static QByteArray body(const json &intent)
    {
        return QByteArray::fromStdString(json{{"intent", intent}, {"accessToken", accessToken.toStdString()}}.dump());
    }
    QUuid createThread(const QString &backend, const QString &modelID)
    {
        const QUuid thread = QUuid::createUuid();
        const Sent sent = send(intent("createThread", {{"workspacePath", workspacePath.toStdString()},
                                                       {"threadID", uuidJson(thread)},
                                                       {"backendIdentifier", backend.toStdString()},
                                                       {"modelID", modelID.toStdString()}}));
        EXPECT_TRUE(sent.reply.success) << sent.reply.errorText.value_or(QString()).toStdString();
        return thread;
    }
    static json promptIntent(const QString &workspacePath, const QString &library, const QUuid &thread,
                             const QString &text, const QUuid &jobID)
    {
        return intent("submitPrompt", {{"jobID", uuidJson(jobID)},
                                       {"threadID", uuidJson(thread)},
                                       {"workspacePath", workspacePath.toStdString()},
                                       {"libraryPath", library.toStdString()},
                                       {"prompt", text.toStdString()}});
    }
    Sent prompt(const QUuid &thread, const QString &text) const
    {
        return send(promptIntent(workspacePath, library, thread, text, QUuid::createUuid()));
    }
    // A prompt sent and not yet answered, as the panel leaves it while the turn runs.
    std::unique_ptr<PanelCall> startPrompt(const QUuid &thread, const QString &text, const QUuid &jobID) const
    {
        return std::make_unique<PanelCall>(serviceName, body(promptIntent(workspacePath, library, thread, text, jobID)));
    }
    // The panel's Stop.
    Sent stop(const QUuid &jobID) const { return send({{"cancelTurn", {{"jobID", uuidJson(jobID)}}}}); }
    // Runs this thread's events (the turns) until the condition holds; false when it never did.
    static bool runUntil(const std::function<bool()> &condition)
    {
        return processEventsUntil(condition, std::chrono::minutes(2));
    }

    // The thread's transcript as "role: text" lines, a failed turn marked, as a reopened panel reads it.
    QStringList transcript(const QUuid &thread) const
    {
        const QString directory = standardizedWorkspacePath(workspacePath);
        std::lock_guard guard(QuorvelFCPChatThreadsStore::lock(directory));
        QStringList lines;
        for (const FCPChatThreadRecord &record : QuorvelFCPChatThreadsStore::load(directory).threads)
            if (record.thread.id == thread)
                for (const ChatMessageModel &message : record.thread.messages)
                    lines.append((message.role == ChatRoleModel::user ? QStringLiteral("user: ") : QStringLiteral("assistant: "))
                                 + message.text
                                 + interruptionMark(message.interruptionStatus));
        return lines;
    }
    static QString interruptionMark(ChatInterruptionStatus status)
    {
        if (status == ChatInterruptionStatus::failed)
            return QStringLiteral(" [failed]");
        if (status == ChatInterruptionStatus::interrupted)
            return QStringLiteral(" [interrupted]");
        return {};
    }
    // The processes still working in the workspace (an agent's server, a tool it ran), each as
    // "pid: command line".
    QStringList processesInWorkspace() const
    {
        const QString directory = QFileInfo(standardizedWorkspacePath(workspacePath)).canonicalFilePath();
        QStringList found;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            pid.toInt(&numeric);
            const QString cwd = numeric ? QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/cwd")).symLinkTarget() : QString();
            if (cwd.isEmpty() || (cwd != directory && !cwd.startsWith(directory + u'/')))
                continue;
            QByteArray command = fileBytes(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            found.append(pid + QStringLiteral(": ") + QString::fromUtf8(command.replace('\0', ' ')));
        }
        return found;
    }
    QString workspaceFile(const QString &name) const
    {
        return QString::fromUtf8(fileBytes(standardizedWorkspacePath(workspacePath) + u'/' + name));
    }
    // Every turn call's messages, as text, from the given call on.
    QString turnCallsText(qsizetype from) const
    {
        QString text;
        const QList<json> calls = model.turnCalls();
        for (qsizetype i = from; i < calls.size(); ++i)
            text += QString::fromStdString(calls[i].dump());
        return text;
    }

    // A failed turn: no success, the error the panel shows, and the same reason kept in the thread.
    void expectFailedWithReasonKept(const Sent &sent, const QUuid &thread, const QString &userText)
    {
        EXPECT_FALSE(sent.reply.success);
        const QString reason = sent.reply.errorText.value_or(QString());
        EXPECT_FALSE(reason.isEmpty());
        const QStringList lines = transcript(thread);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("user: ") + userText);
        EXPECT_EQ(lines.last(), QStringLiteral("assistant: ") + reason + QStringLiteral(" [failed]"));
    }

    ScratchDir scratch;
    FakeModelServer model;
    QString workspacePath, library, serviceName;
    std::shared_ptr<FCPIntentChannel> channel;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;

private:
    QList<QByteArray> m_set;
};

} // namespace quorvel::testing
