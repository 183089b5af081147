// The chat's message streams over long threads: the chat view's stream area and the editor's
// chat column opened on a thread of 1,000 and of 10,000 messages (at its newest message, drawn
// once), with the time and the resident memory that adds; and a streamed update of the reply in
// progress (the store takes the grown text and the stream shows it), at both lengths, so the
// update's cost can be read against the thread's length.

#include "bench/BenchKit.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "shared/agents/AgentBackend.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/EditorChatMessageStream.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace quorvel;

namespace {

ChatStore &chatStore()
{
    static ChatStore *const store = [] {
        ChatStore::Configuration configuration;
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        return new ChatStore(std::move(configuration));
    }();
    return *store;
}

// A thread of `count` messages, prompts and replies in turn, some replies with Markdown; the
// last a reply still streaming.
void showThread(int count)
{
    ChatStreamState::Values values = chatStore().streamState().values();
    values.messages.clear();
    values.messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool reply = i % 2 == 1;
        const QString text = reply ? QStringLiteral("Done: clip %1 is **%2 s** shorter and the title moved to `%3 s`.")
                                         .arg(i)
                                         .arg(i % 7 + 1)
                                         .arg(i % 60)
                                   : QStringLiteral("Make clip %1 a little shorter please").arg(i);
        values.messages.append(ChatMessageModel{QUuid::createUuid(), reply ? ChatRoleModel::assistant : ChatRoleModel::user,
                                                text, QDateTime::currentDateTimeUtc(), ChatInterruptionStatus::healthy});
    }
    values.isBusy = true;
    values.streamingAssistantMessageId = values.messages.last().id;
    chatStore().streamState().update(values);
}

template <class Stream>
std::unique_ptr<Stream> makeStream();

template <>
std::unique_ptr<ChatStreamAreaView> makeStream<ChatStreamAreaView>()
{
    return std::make_unique<ChatStreamAreaView>(chatStore(), nullptr, ChatStreamAreaView::Actions{});
}

template <>
std::unique_ptr<EditorChatMessageStream> makeStream<EditorChatMessageStream>()
{
    return std::make_unique<EditorChatMessageStream>(chatStore(), nullptr, nullptr);
}

template <class Stream>
void openAndDraw(Stream &stream)
{
    stream.resize(420, 760);
    stream.show();
    // The jump to the newest message runs on the next turn; then one frame is drawn.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    benchmark::DoNotOptimize(stream.grab());
}

template <class Stream>
void openThread(benchmark::State &state, int count)
{
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        showThread(count);
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = bench::residentBytes();
        state.ResumeTiming();
        std::unique_ptr<Stream> stream = makeStream<Stream>();
        openAndDraw(*stream);
        state.PauseTiming();
        added = std::max(added, bench::residentBytes() - before);
        stream.reset();
        state.ResumeTiming();
    }
    state.counters["addedMB"] = added / 1e6;
}

template <class Stream>
void streamedUpdate(benchmark::State &state, int count)
{
    showThread(count);
    std::unique_ptr<Stream> stream = makeStream<Stream>();
    openAndDraw(*stream);
    int token = 0;
    for (auto _ : state) {
        // The next values are the agent's side: made outside the figure.
        state.PauseTiming();
        ChatStreamState::Values values = chatStore().streamState().values();
        values.messages.last().text += QStringLiteral(" token%1").arg(++token);
        state.ResumeTiming();
        chatStore().streamState().update(values);
        QCoreApplication::processEvents();
    }
}

// The chat view's stream area and the editor's chat column.
void BM_OpenView(benchmark::State &state, int count) { openThread<ChatStreamAreaView>(state, count); }
void BM_OpenColumn(benchmark::State &state, int count) { openThread<EditorChatMessageStream>(state, count); }
void BM_UpdateView(benchmark::State &state, int count) { streamedUpdate<ChatStreamAreaView>(state, count); }
void BM_UpdateColumn(benchmark::State &state, int count) { streamedUpdate<EditorChatMessageStream>(state, count); }

BENCHMARK_CAPTURE(BM_OpenView, 10000, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_OpenColumn, 10000, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_UpdateView, 1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateView, 10000, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateColumn, 1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateColumn, 10000, 10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    using bench::goals::chatOpened;
    using bench::goals::chatMemory;
    using bench::goals::chatUpdate;
    using bench::goals::chatUpdateGrowth;
    return bench::runBenchmarks(
        argc, argv,
        {{"Chat view opened on 10,000 messages", "BM_OpenView/10000", {}, {}, &chatOpened},
         {"Chat view of 10,000 messages: memory added", "BM_OpenView/10000", {}, "addedMB", &chatMemory},
         {"Chat view streamed update over 10,000 messages", "BM_UpdateView/10000", {}, {}, &chatUpdate},
         {"Chat view streamed update, 10,000 messages against 1,000", "BM_UpdateView/10000",
          "BM_UpdateView/1000", {}, &chatUpdateGrowth},
         {"Chat column opened on 10,000 messages", "BM_OpenColumn/10000", {}, {}, &chatOpened},
         {"Chat column of 10,000 messages: memory added", "BM_OpenColumn/10000", {}, "addedMB", &chatMemory},
         {"Chat column streamed update over 10,000 messages", "BM_UpdateColumn/10000", {}, {},
          &chatUpdate},
         {"Chat column streamed update, 10,000 messages against 1,000", "BM_UpdateColumn/10000",
          "BM_UpdateColumn/1000", {}, &chatUpdateGrowth}},
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
