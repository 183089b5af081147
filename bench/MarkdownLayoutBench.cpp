// Markdown layout: an assistant answer of many small code blocks ("```\nx\n```\n", 10 bytes a
// block: 2,000 blocks are 20 KB) parsed, built and laid out in the panel's Markdown view inside a
// transcript-like scroll view at a panel width, then drawn once, at 200 and at 2,000 blocks. The
// growth between the two shows whether the view's cost stays linear in its text (ten times the
// text, about ten times the time); the second pair does the same with a line of prose after
// every tenth block, so the text views' height queries are measured too.

#include "bench/BenchKit.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownContentView.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownParser.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int panelWidth = 420;
constexpr int panelHeight = 600;

QString answerOfCodeBlocks(int count, bool prose)
{
    QString text;
    for (int index = 0; index < count; ++index) {
        text += QStringLiteral("```\nx\n```\n");
        if (prose && index % 10 == 9)
            text += QStringLiteral("Step %1 is done: the clip is trimmed.\n").arg(index);
    }
    return text;
}

// As the transcript shows a new answer: the view in a row of a vertical scroll view, laid out at
// the panel's size, its first screen drawn. Returns the answer's laid-out height.
int layOut(const QString &text)
{
    QScrollArea transcript;
    transcript.setWidgetResizable(true);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    auto *row = new QHBoxLayout;
    auto *answer = new QuorvelFinalCutMarkdownContentView(text);
    row->addWidget(answer, 1, Qt::AlignTop);
    row->addSpacing(24);
    column->addLayout(row);
    column->addStretch(1);
    transcript.setWidget(rows);
    transcript.resize(panelWidth, panelHeight);
    transcript.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(transcript.grab());
    return answer->height();
}

void BM_LayOut(benchmark::State &state, int blocks, bool prose)
{
    const QString text = answerOfCodeBlocks(blocks, prose);
    // The parser's cache would keep the parse out of every round after the first.
    QuorvelFinalCutMarkdownParser::clearCache();
    int height = layOut(text);
    for (auto _ : state) {
        QuorvelFinalCutMarkdownParser::clearCache();
        height = layOut(text);
        benchmark::DoNotOptimize(height);
    }
    state.counters["bytes"] = double(text.toUtf8().size());
    state.counters["height"] = double(height);
}

BENCHMARK_CAPTURE(BM_LayOut, code200, 200, false)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_LayOut, code2000, 2000, false)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_LayOut, prose200, 200, true)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_LayOut, prose2000, 2000, true)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv)
{
    // Laid out with the platform's fonts, without a display, in the panel's own appearance.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks(
        argc, argv,
        {{"Markdown layout growth 200 to 2,000 code blocks", "BM_LayOut/code2000", "BM_LayOut/code200", {}, &bench::goals::markdownLayoutGrowth},
         {"Markdown layout growth 200 to 2,000 code blocks with prose", "BM_LayOut/prose2000",
          "BM_LayOut/prose200", {}, &bench::goals::markdownLayoutGrowth}},
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            auto application = std::make_unique<QApplication>(count, arguments);
            Theme::useDarkAppearance(*application, FCPPanelPalette::background());
            return application;
        });
}
