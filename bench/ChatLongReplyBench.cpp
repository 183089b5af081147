// A thread whose newest message is a finished long reply, opened in the chat view's stream area:
// the time from making the stream to the reply drawn with its first screen of blocks, the resident
// memory that adds, and the longest turn of the event loop meanwhile (how long a key press would
// have waited), for replies of 1 MB and 5 MB and a list nested 1,500 levels deep.

#include "bench/BenchKit.h"
#include "bench/ChatBenchHost.h"

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "shared/agents/AgentBackend.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "Quorvel/editor/ui/chat-view/ChatBubble.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownLazyBlocksView.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace quorvel;
using quorvel::bench::chatStore;
using quorvel::bench::projectHost;

namespace {

// A reply as agents write them, section after section, to `size` characters.
QString sectionedReply(qsizetype size)
{
    QString text;
    for (int section = 0; text.size() < size; ++section)
        text += QStringLiteral("## Section %1\n\nClip %1 was trimmed by **2 s** and its `fade` kept, as the "
                               "[guide](https://example.com/%1) says. The music under it stays level while the "
                               "title card shows, and the cut lands on the beat.\n\n"
                               "- keep the first take\n- drop the second\n  - and its sound\n\n"
                               "```sh\nffmpeg -i clip_%1.mov -t 5 out_%1.mov\n```\n\n")
                    .arg(section);
    return text;
}

QString nestedList(int depth)
{
    QStringList lines;
    for (int level = 0; level < depth; ++level)
        lines.append(QString(level * 2, QLatin1Char(' ')) + QStringLiteral("- level %1").arg(level));
    return lines.join(QLatin1Char('\n'));
}

// A prompt and `reply`, finished, as the project's thread; each repetition gets a reply the
// caches have not seen (its first line differs), as a thread opened for the first time.
void showThread(const QString &reply)
{
    static int opened = 0;
    ChatThreadModel &thread = projectHost().project->chatThread;
    thread.messages = {
        ChatMessageModel{QUuid::createUuid(), ChatRoleModel::user, QStringLiteral("Write it all down"),
                         QDateTime::currentDateTimeUtc(), ChatInterruptionStatus::healthy},
        ChatMessageModel{QUuid::createUuid(), ChatRoleModel::assistant,
                         QStringLiteral("Opened %1 times.\n\n").arg(++opened) + reply, QDateTime::currentDateTimeUtc(),
                         ChatInterruptionStatus::healthy}};
    chatStore().syncThreads(true);
}

// Whether the newest reply shows its blocks.
bool replyShown(const ChatStreamAreaView &stream)
{
    const QList<MarkdownContentView *> views = stream.findChildren<MarkdownContentView *>();
    for (const MarkdownContentView *view : views)
        if (view->isWaitingForPlan() || (view->lazyBlocks() && view->pieces().isEmpty()))
            return false;
    return !views.isEmpty();
}

void openReply(benchmark::State &state, const QString &reply)
{
    double added = 0;
    double longestTurn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        showThread(reply);
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = bench::residentBytes();
        // The event loop's turns, timed by a timer that fires on every one.
        QElapsedTimer sinceTurn;
        double longest = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        state.ResumeTiming();
        sinceTurn.start();
        turns.start();
        auto stream = std::make_unique<ChatStreamAreaView>(chatStore(), nullptr, ChatStreamAreaView::Actions{}, nullptr,
                                                           nullptr);
        stream->resize(900, 760);
        stream->show();
        QElapsedTimer waited;
        waited.start();
        while (!replyShown(*stream) && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(stream->grab());
        state.PauseTiming();
        turns.stop();
        longestTurn = std::max(longestTurn, std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6));
        if (!replyShown(*stream))
            state.SkipWithError("the reply was not shown within a minute");
        added = std::max(added, bench::residentBytes() - before);
        stream.reset();
        state.ResumeTiming();
    }
    state.counters["addedMB"] = added / 1e6;
    state.counters["longestTurnMs"] = longestTurn;
}

void BM_OpenReply1MB(benchmark::State &state) { openReply(state, sectionedReply(1 << 20)); }
void BM_OpenReply5MB(benchmark::State &state) { openReply(state, sectionedReply(5 << 20)); }
void BM_OpenNestedList(benchmark::State &state) { openReply(state, nestedList(1500)); }

BENCHMARK(BM_OpenReply1MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenReply5MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenNestedList)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    using namespace bench::goals;
    return bench::runOffscreenWidgetBenchmarks(
        argc, argv,
        {{"Finished 1 MB reply opened", "BM_OpenReply1MB", {}, {}, &chatLongReplyOpened},
         {"Finished 1 MB reply: memory added", "BM_OpenReply1MB", {}, "addedMB", &chatLongReplyMemory},
         {"Finished 1 MB reply: longest wait for input", "BM_OpenReply1MB", {}, "longestTurnMs", &chatInputWait},
         {"Finished 5 MB reply opened", "BM_OpenReply5MB", {}, {}, &chatLongerReplyOpened},
         {"Finished 5 MB reply: longest wait for input", "BM_OpenReply5MB", {}, "longestTurnMs", &chatInputWait},
         {"List nested 1,500 deep opened", "BM_OpenNestedList", {}, {}, &chatLongReplyOpened},
         {"List nested 1,500 deep: longest wait for input", "BM_OpenNestedList", {}, "longestTurnMs", &chatInputWait}});
}
