/*
 * Gives chat view tests a store, a project host and a scratch folder that live as long as the
 * test. A test builds its view with makeView once SetUp has made the store, then pushes
 * transcripts in through setMessages.
 */
#pragma once

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatViewTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::testing {

// The chat view over a real chat store bound to an in-memory project; no agent runs here.
class ChatContentViewFixture : public ::testing::Test {
protected:
    void SetUp() override { store = storeOverProject(host, scratch.path()); }

    std::unique_ptr<ChatContentView> makeView(ChatContentView::Services services = {})
    {
        auto view = std::make_unique<ChatContentView>(*store, true, std::move(services));
        view->resize(900, 700);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    void setMessages(const QList<ChatMessageModel> &messages)
    {
        // The current values are copied and just the message list is replaced, so the rest of the
        // stream state survives the update.
        ChatStreamState::Values values = store->streamState().values();
        values.messages = messages;
        store->streamState().update(values);
        QCoreApplication::processEvents();
    }

    ScratchDir scratch;
    FakeChatProjectHost host;
    // Declared last and so destroyed first, while the host it was set up over still exists.
    std::unique_ptr<ChatStore> store;
};

} // namespace quorvel::testing
