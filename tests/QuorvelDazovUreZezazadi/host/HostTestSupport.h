#pragma once

// A panel model over the channel to a fake agent on the socket that answers every intent at
// once with a bare success, except those a test holds or scripts.

#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "tests/shared/broker-client/FakeSocketBroker.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDateTime>
#include <QHash>

#include <mutex>

namespace quorvel::testing {

// The session the desktop application shares, signed in with an hour left: reading it needs no
// hosted service.
inline void storeSession(const QString &email, const QString &accessToken)
{
    QuorvelWorkflowAuthSnapshot snapshot;
    snapshot.userId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");
    snapshot.email = email;
    snapshot.accessToken = accessToken;
    snapshot.refreshToken = QStringLiteral("refresh");
    snapshot.writtenAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    snapshot.expiresAt = snapshot.writtenAt + 3600;
    auto write = [snapshot]() -> QCoro::Task<void> {
        QuorvelWorkflowAuthStore::write(snapshot);
        co_return;
    };
    runTask(QuorvelWorkflowSessionFileLock::withLock(write));
}

struct PanelOverSocket {
    // Intents whose calls wait for the test, and scripted answers by intent.
    struct Script {
        std::mutex mutex;
        QSet<QByteArray> held;
        QHash<QByteArray, QByteArray> answers;
    };

    static std::optional<QByteArray> answer(Script &script, const QByteArray &requestData)
    {
        std::lock_guard lock(script.mutex);
        for (const QByteArray &held : script.held)
            if (requestData.contains("{\"intent\":{\"" + held + '"'))
                return std::nullopt;
        for (auto it = script.answers.cbegin(); it != script.answers.cend(); ++it)
            if (requestData.contains("{\"intent\":{\"" + it.key() + '"'))
                return it.value();
        return QByteArray("{\"success\":true}");
    }

    void hold(const QByteArray &caseName)
    {
        std::lock_guard lock(script->mutex);
        script->held.insert(caseName);
    }
    void scriptAnswer(const QByteArray &caseName, const QByteArray &reply)
    {
        std::lock_guard lock(script->mutex);
        script->answers.insert(caseName, reply);
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    FakeSocketBroker broker{[script = script](const QByteArray &request) { return answer(*script, request); }};
    std::shared_ptr<FCPClientBrokerClient> client =
        std::make_shared<FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(broker.name));
    QuorvelDazovUreZezazadiModel model{client};
};

} // namespace quorvel::testing
