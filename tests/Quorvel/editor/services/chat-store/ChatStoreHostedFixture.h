#pragma once

#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "shared/config/StandardDefaults.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel::testing {

// The store over a scripted agent, bound to a fake view model whose hosted backend client talks
// to a loopback fake that records every request. Tests fill the project, then call bindStore().
class ChatStoreHostedFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        StandardDefaults::remove(QStringLiteral("dev.openCodeModelId"));
        backend.setResponder([](const auto &, int) { return FakeMediaBackend::json(200, "{}"); });
        const QString base = backend.baseURL();
        api = std::make_unique<BackendAPIService>(QUrl(base + QStringLiteral("/main")), QUrl(base + QStringLiteral("/api")),
                                                  QUrl(base + QStringLiteral("/sse")),
                                                  [] { return std::optional<QString>(QStringLiteral("token-1")); });
        host.backend = api.get();
    }

    void bindStore()
    {
        ChatStore::Configuration configuration;
        configuration.playSound = [](const QString &) {};
        configuration.openCodeManagerPrototype = std::make_unique<ScriptedAgentBackend>(script);
        store = std::make_unique<ChatStore>(std::move(configuration));
        store->configure(&host);
    }

    // A turn that streams a partial reply and stays open until the test finishes it.
    static ScriptedTurn heldOpen(const QString &partial)
    {
        ScriptedTurn turn;
        turn.events = {AgentEvents::MessageStart{QStringLiteral("msg_1")}, AgentEvents::MessageContent{partial}};
        turn.holdsOpen = true;
        return turn;
    }

    // Starts a send whose stream stays open, and waits until it is.
    void startHeldRun(const QString &text, std::optional<QUuid> thread = std::nullopt)
    {
        script->turns.push_back(heldOpen(QStringLiteral("partial")));
        script->openStream.reset();
        [[maybe_unused]] auto sending = store->sendChatMessage(text, std::nullopt, {}, thread);
        ASSERT_TRUE(processEventsUntil([&] { return script->openStream.has_value(); }));
    }

    QList<FakeMediaBackend::Request> requestsTo(const QString &path) const
    {
        QList<FakeMediaBackend::Request> found;
        for (const auto &request : backend.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    // The user info of a notification the bound view model posts.
    QVariantMap fromHost(QVariantMap userInfo) const
    {
        userInfo.insert(notificationSenderKey, QVariant::fromValue(const_cast<QObject *>(host.notificationSender())));
        return userInfo;
    }

    ScratchDir scratch;
    FakeMediaBackend backend;
    std::unique_ptr<BackendAPIService> api;
    FakeChatProjectHost host;
    std::shared_ptr<ScriptedAgentBackend::Script> script = std::make_shared<ScriptedAgentBackend::Script>();
    std::unique_ptr<ChatStore> store;
};

} // namespace quorvel::testing
