// The disk a finished debug build with tests fills (its folder as `du -sb` counts it) per 1,000
// lines of the C++ it compiles (as scripts/source-lines counts them). The folder is the default
// preset's (build/default of the source tree), or the one QUORVEL_BENCH_BUILD_FOLDER names; it
// must have been built first (`make build`, or scripts/build-cost for a clean one): a folder that
// was never configured fails the benchmark rather than reading as small.

#include "bench/BenchKit.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int commandTimeoutMs = 300000;

QString buildFolder()
{
    const QString named = qEnvironmentVariable("QUORVEL_BENCH_BUILD_FOLDER");
    return named.isEmpty() ? QStringLiteral(QUORVEL_SOURCE_DIR "/build/default") : named;
}

// The first number the command prints, or 0 when it fails or prints none.
double firstNumberPrinted(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(commandTimeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return 0;
    const QList<QByteArray> words = process.readAllStandardOutput().simplified().split(' ');
    return words.isEmpty() ? 0 : words.first().toDouble();
}

void BM_BuildFolder(benchmark::State &state)
{
    const QString folder = buildFolder();
    if (!QFileInfo::exists(folder + QStringLiteral("/CMakeCache.txt"))) {
        const QByteArray message = QStringLiteral("no build in %1: build it first (make build)").arg(folder).toUtf8();
        state.SkipWithError(message.constData());
        return;
    }
    double megabytesPerThousandLines = 0;
    for (auto _ : state) {
        const double bytes = firstNumberPrinted(QStringLiteral("du"), {QStringLiteral("-sb"), folder});
        const double lines = firstNumberPrinted(QStringLiteral(QUORVEL_SOURCE_DIR "/scripts/source-lines"), {});
        if (bytes <= 0 || lines <= 0) {
            state.SkipWithError("du or scripts/source-lines gave no figure");
            return;
        }
        megabytesPerThousandLines = bytes / 1e6 / (lines / 1000);
    }
    state.counters["MBPer1000Lines"] = megabytesPerThousandLines;
}

BENCHMARK(BM_BuildFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv,
                                {{"build folder per 1,000 lines", "BM_BuildFolder", {}, "MBPer1000Lines", &bench::goals::buildFolder}});
}
