// Thread tab bar: one drag of a tab past its right neighbour and back (two swaps the host
// answers by passing the reordered list, each laying the row out again), in bars of 20 and of
// 200 threads. The growth between the two shows whether a drag step stays linear in the number
// of tabs (ten times the tabs, at most about ten times the time), so a long thread list keeps
// the pointer responsive.

#include "bench/BenchKit.h"

#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

struct BenchTabBarHost {
    explicit BenchTabBarHost(int count)
    {
        for (int index = 0; index < count; ++index)
            threads.append(ChatThreadChromeState::Item{QUuid::createUuid(), QStringLiteral("Thread %1").arg(index + 1)});
        bar.onMoveThreadPreview = [this](const QUuid &dragged, const QUuid &target) {
            qsizetype from = -1, to = -1;
            for (qsizetype index = 0; index < threads.size(); ++index) {
                if (threads[index].id == dragged)
                    from = index;
                if (threads[index].id == target)
                    to = index;
            }
            threads.swapItemsAt(from, to);
            feed();
        };
        bar.onCommitThreadMove = [] {};
        feed();
        bar.resize(900, ChatThreadTabBar::barHeight);
        bar.show();
        QApplication::processEvents();
    }

    void feed()
    {
        ChatThreadStripInputs inputs;
        inputs.threads = threads;
        inputs.activeThreadId = threads.first().id;
        bar.setInputs(inputs);
    }

    void send(ChatThreadTab *tab, QEvent::Type type, QPointF inRow, Qt::MouseButtons buttons)
    {
        const QPointF local = tab->mapFrom(bar.tabRow(), inRow);
        QMouseEvent event(type, local, local, bar.tabRow()->mapToGlobal(inRow), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(tab, &event);
    }

    // The tab in the middle dragged past its right neighbour's midpoint, back past it, released.
    void dragAcrossNeighbour()
    {
        const qsizetype middle = threads.size() / 2;
        const QUuid dragged = threads[middle].id;
        ChatThreadTab *tab = bar.tab(dragged);
        const QPointF start = bar.tabFrames().value(dragged).center();
        const double past = bar.tabFrames().value(threads[middle + 1].id).center().x() - start.x() + 1;
        send(tab, QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(tab, QEvent::MouseMove, start + QPointF(past, 0), Qt::LeftButton);
        send(tab, QEvent::MouseMove, start + QPointF(-1, 0), Qt::LeftButton);
        send(tab, QEvent::MouseButtonRelease, start + QPointF(-1, 0), Qt::NoButton);
    }

    QList<ChatThreadChromeState::Item> threads;
    ChatThreadTabBar bar;
};

void BM_DragStep(benchmark::State &state, int threads)
{
    BenchTabBarHost host(threads);
    for (auto _ : state) {
        host.dragAcrossNeighbour();
        benchmark::DoNotOptimize(host.bar.tabFrames().size());
    }
    state.counters["tabs"] = double(host.bar.tabs().size());
}

BENCHMARK_CAPTURE(BM_DragStep, threads20, 20)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_DragStep, threads200, 200)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenWidgetBenchmarks(argc, argv,
                                               {{"Thread tab drag growth 20 to 200 threads", "BM_DragStep/threads200", "BM_DragStep/threads20", {}, &bench::goals::threadTabDragGrowth}});
}
