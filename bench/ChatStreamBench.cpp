// The chat's message streams over long threads: the chat view's stream area and the editor's
// chat column opened on a thread of 1,000 and of 10,000 messages (at its newest message, drawn
// once), with the time and the resident memory that adds; and a streamed update of the reply in
// progress (the store takes the grown text, as the turn's runner hands it over, and the stream
// shows it), at both lengths, so the update's cost can be read against the thread's length.

#include "bench/BenchKit.h"
#include "bench/ChatBenchHost.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "shared/agents/AgentBackend.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"


#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace quorvel;
using quorvel::bench::chatStore;
using quorvel::bench::projectHost;

namespace {

// A thread of `count` messages, prompts and replies in turn, some replies with Markdown; the
// last a reply still streaming. The project holds it and the store shows it as its active thread.
void showThread(int count)
{
    ChatStore &store = chatStore();
    ChatThreadModel &thread = projectHost().project->chatThread;
    // An idle thread takes the project's messages; a busy one would keep those it streams into.
    if (store.threads().activeThreadId())
        store.setThreadBusy(*store.threads().activeThreadId(), false);
    thread.messages.clear();
    thread.messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool reply = i % 2 == 1;
        const QString text = reply ? QStringLiteral("Done: clip %1 is **%2 s** shorter and the title moved to `%3 s`.")
                                         .arg(i)
                                         .arg(i % 7 + 1)
                                         .arg(i % 60)
                                   : QStringLiteral("Make clip %1 a little shorter please").arg(i);
        thread.messages.append(ChatMessageModel{QUuid::createUuid(), reply ? ChatRoleModel::assistant : ChatRoleModel::user,
                                                text, QDateTime::currentDateTimeUtc(), ChatInterruptionStatus::healthy});
    }
    store.syncThreads(true);
    const QUuid streaming = thread.messages.last().id;
    store.threads().mutateThreadState(thread.id, [&](ThreadEphemeralState &state) { state.streamingAssistantMessageId = streaming; });
    store.setThreadBusy(thread.id, true);
}

// The chat view's stream area, or with the column's options the editor's chat column's.
std::unique_ptr<ChatStreamAreaView> makeStream(bool column)
{
    ChatStreamAreaView::Actions actions;
    if (column)
        actions.onCopyText = &ChatStreamAreaView::copyToPasteboard;
    return std::make_unique<ChatStreamAreaView>(chatStore(), nullptr, std::move(actions), nullptr, nullptr,
                                                column ? ChatStreamAreaView::Options::column() : ChatStreamAreaView::Options());
}

void openAndDraw(ChatStreamAreaView &stream)
{
    stream.resize(420, 760);
    stream.show();
    // The jump to the newest message runs on the next turn; then one frame is drawn.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    benchmark::DoNotOptimize(stream.grab());
}

void openThread(benchmark::State &state, bool column, int count)
{
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        showThread(count);
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = bench::residentBytes();
        state.ResumeTiming();
        std::unique_ptr<ChatStreamAreaView> stream = makeStream(column);
        openAndDraw(*stream);
        state.PauseTiming();
        added = std::max(added, bench::residentBytes() - before);
        stream.reset();
        state.ResumeTiming();
    }
    state.counters["addedMB"] = added / 1e6;
}

void streamedUpdate(benchmark::State &state, bool column, int count)
{
    showThread(count);
    std::unique_ptr<ChatStreamAreaView> stream = makeStream(column);
    openAndDraw(*stream);
    ChatStore &store = chatStore();
    const QUuid thread = *store.threads().activeThreadId();
    const QUuid reply = *store.threads().activeThread()->streamingAssistantMessageId;
    QString text = store.threads().activeThread()->thread.messages.last().text;
    int token = 0;
    for (auto _ : state) {
        // The next text is the agent's side: made outside the figure.
        state.PauseTiming();
        text += QStringLiteral(" token%1").arg(++token);
        state.ResumeTiming();
        // As the turn's runner hands the store each grown reply.
        store.updateMessage(reply, thread, [&](ChatMessageModel &message) { message.text = text; });
        QCoreApplication::processEvents();
    }
    if (store.threads().activeThread()->thread.messages.last().text != text)
        state.SkipWithError("the streamed reply did not reach the thread");
}

// The chat view's stream area and the editor's chat column.
void BM_OpenView(benchmark::State &state, int count) { openThread(state, false, count); }
void BM_OpenColumn(benchmark::State &state, int count) { openThread(state, true, count); }
void BM_UpdateView(benchmark::State &state, int count) { streamedUpdate(state, false, count); }
void BM_UpdateColumn(benchmark::State &state, int count) { streamedUpdate(state, true, count); }

BENCHMARK_CAPTURE(BM_OpenView, 10000, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_OpenColumn, 10000, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_UpdateView, 1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateView, 10000, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateColumn, 1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateColumn, 10000, 10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    using bench::goals::chatOpened;
    using bench::goals::chatMemory;
    using bench::goals::chatUpdate;
    using bench::goals::chatUpdateGrowth;
    return bench::runOffscreenWidgetBenchmarks(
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
          "BM_UpdateColumn/1000", {}, &chatUpdateGrowth}});
}
