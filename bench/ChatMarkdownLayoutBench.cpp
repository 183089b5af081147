// Chat message Markdown: a reply of many blocks (a paragraph with inline styles and an asset
// path, a list item and a fenced code block per unit, a small table every tenth unit) parsed into
// its render plan, then parsed and laid out in the editor's Markdown content view at a column
// width and drawn once its pieces are laid out, at 200 and at 2,000 blocks. The growth between
// the two shows whether the cost stays linear in the text (ten times the text, about ten times
// the time).

#include "bench/BenchKit.h"

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int columnWidth = 420;

// About `blocks` blocks: every unit gives a text block, a chip, another text block and a code block.
QString replyOfBlocks(int blocks)
{
    QString text;
    for (int unit = 0; unit * 4 < blocks; ++unit) {
        text += QStringLiteral("Step %1 trims **the clip** in assets/video/clip_%1.mp4 as asked.\n- keep `in` point\n"
                               "```sh\nffmpeg -i clip_%1.mp4 out.mp4\n```\n")
                    .arg(unit);
        if (unit % 10 == 9)
            text += QStringLiteral("| take | length |\n|---|--:|\n| %1 | 12 s |\n").arg(unit);
    }
    return text;
}

// The caches key by exact text: a new last line makes every round parse afresh.
QString uncached(const QString &text)
{
    static int round = 0;
    return text + QStringLiteral("Round %1.").arg(++round);
}

void BM_Parse(benchmark::State &state, int blocks)
{
    const QString text = replyOfBlocks(blocks);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownHelper::renderPlan(uncached(text)));
    state.counters["bytes"] = double(text.toUtf8().size());
}

// A long reply shows its pieces once its plan arrives from the worker. The pass that shows them
// leaves the reply's row at the placeholder's height and the new pieces' own events queued: one
// more pass lays the row out at its full height, as the user's next screen shows it.
bool showPieces(MarkdownContentView &view)
{
    if (view.isWaitingForPlan()) {
        QEventLoop loop;
        QObject::connect(&view, &MarkdownContentView::planShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit); // a stuck run ends
        loop.exec();
    }
    QApplication::processEvents();
    return !view.isWaitingForPlan();
}

void BM_LayOut(benchmark::State &state, int blocks)
{
    const QString text = replyOfBlocks(blocks);
    int height = 0;
    for (auto _ : state) {
        // As the chat shows a new reply: in a row of a vertical scroll view, its first screen drawn.
        QScrollArea transcript;
        transcript.setWidgetResizable(true);
        auto *rows = new QWidget;
        auto *column = new QVBoxLayout(rows);
        auto *view = new MarkdownContentView(uncached(text), {}, nullptr, [](const QString &) {});
        column->addWidget(view);
        column->addStretch(1);
        transcript.setWidget(rows);
        transcript.resize(columnWidth, 600);
        transcript.show();
        QApplication::processEvents();
        if (!showPieces(*view)) {
            state.SkipWithError("the reply's plan never arrived");
            return;
        }
        benchmark::DoNotOptimize(transcript.grab());
        height = view->height();
    }
    state.counters["height"] = double(height);
}

BENCHMARK_CAPTURE(BM_Parse, blocks200, 200)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_Parse, blocks2000, 2000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK_CAPTURE(BM_LayOut, blocks200, 200)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_LayOut, blocks2000, 2000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks(
        argc, argv,
        {{"Chat Markdown parse growth 200 to 2,000 blocks", "BM_Parse/blocks2000", "BM_Parse/blocks200", {}, &bench::goals::chatMarkdownGrowth},
         {"Chat Markdown layout growth 200 to 2,000 blocks", "BM_LayOut/blocks2000", "BM_LayOut/blocks200", {}, &bench::goals::chatMarkdownGrowth}},
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            auto application = std::make_unique<QApplication>(count, arguments);
            Theme::useDarkAppearance(*application);
            return application;
        });
}
