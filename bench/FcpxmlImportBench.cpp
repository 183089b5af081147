// FCPXML import at growing sizes: a generated Final Cut project (a spine of clips with a cross
// dissolve at every tenth cut, a connected title on every fifth clip and a music bed below) is
// read into the import model and mapped onto a project draft, as the conversion to project YAML
// does. 1× is an edit of a couple of hundred clips; the ratio lines are the growth per tenfold step,
// which stays near 10 when reading, track placement and transition attachment are linear. The
// one-frame-clip runs convert 10,000, 100,000 and 200,000 clips to
// project YAML through the whole command path, each in a fresh process of this program as a
// user's import runs, and report that process's time and peak memory beside the document's size;
// the million-clip run times the refusal of that document on a machine of 1 GB, which it would
// not fit, and its peak memory.

#include "bench/BenchKit.h"

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"
#include "platform/foundation/MachineMemory.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

extern char **environ;

using namespace quorvel;

namespace {

// 1× is 200 clips, so that the 100× document of 20,000 keeps the run within its time.
constexpr int clipsPerUnit = 200;

QByteArray generatedDocument(int units)
{
    QString spine;
    const int clips = clipsPerUnit * units;
    for (int i = 0; i < clips; ++i) {
        const QString offset = QStringLiteral("%1/25s").arg(i * 100);
        spine += QStringLiteral(R"(<asset-clip ref="v" name="Clip %1" offset="%2" start="%3/25s" duration="100/25s">)")
                     .arg(i)
                     .arg(offset)
                     .arg(i % 50 * 25);
        if (i % 5 == 0)
            spine += QStringLiteral(R"(<title ref="t" lane="1" offset="%1/25s" duration="50/25s" name="Title %2">)"
                                    R"(<param name="Position" key="9999/999166631/999166633/1/100/101" value="0 -300"/>)"
                                    R"(<text><text-style ref="s%2">Day %2 at the harbour</text-style></text>)"
                                    R"(<text-style-def id="s%2"><text-style font="Helvetica" fontSize="60" fontColor="1 1 1 1"/></text-style-def></title>)")
                         .arg(i % 50 * 25)
                         .arg(i);
        if (i % 20 == 0)
            spine += QStringLiteral(R"(<asset-clip ref="a" lane="-1" offset="%1/25s" duration="2000/25s"/>)").arg(i % 50 * 25);
        spine += QStringLiteral("</asset-clip>");
        if (i % 10 == 9)
            spine += QStringLiteral(R"(<transition name="Cross Dissolve" offset="%1/25s" duration="10/25s"/>)").arg(i * 100 + 95);
    }
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><fcpxml version="1.14"><resources>)"
                           R"(<format id="r1" frameDuration="100/2500s" width="1920" height="1080"/>)"
                           R"(<effect id="t" name="Basic Title" uid=".../Titles.localized/Basic Title.moti"/>)"
                           R"(<asset id="v" name="take.mov" hasVideo="1" hasAudio="1" duration="3600s"><media-rep src="file:///bench/media/take.mov"/></asset>)"
                           R"(<asset id="a" name="music.wav" hasAudio="1" duration="3600s"><media-rep src="file:///bench/media/music.wav"/></asset>)"
                           R"(</resources><library><event name="E"><project name="P"><sequence format="r1"><spine>)")
            + spine + QStringLiteral("</spine></sequence></project></event></library></fcpxml>"))
        .toUtf8();
}

qsizetype readAndMap(const QByteArray &document)
{
    const FCPXMLImportModel model = FCPXMLImportModel::read(document, std::nullopt);
    return FCPXMLToQrvymlMapper::map(model, QStringLiteral("P")).report.findings.size();
}

void BM_ReadAndMap(benchmark::State &state, int units)
{
    const QByteArray document = generatedDocument(units);
    // One untimed round first, so the first timed round does not pay for growing the heap.
    qsizetype findings = readAndMap(document);
    for (auto _ : state) {
        findings = readAndMap(document);
        benchmark::DoNotOptimize(findings);
    }
    state.counters["bytes"] = double(document.size());
    state.counters["findings"] = double(findings);
}

// `count` one-frame clips one after another, each cut a new clip.
QByteArray oneFrameClips(int count)
{
    QByteArray spine;
    spine.reserve(qsizetype(count) * 100);
    for (int i = 0; i < count; ++i)
        spine += QStringLiteral(R"(<asset-clip ref="v" name="c%1" offset="%1/25s" start="%2/25s" duration="1/25s"/>)").arg(i).arg(i % 1000).toUtf8();
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><fcpxml version="1.10"><resources>)"
                      R"(<format id="r1" frameDuration="1/25s" width="1920" height="1080"/>)"
                      R"(<asset id="v" name="take.mov" hasVideo="1" hasAudio="1" duration="3600s"><media-rep src="file:///bench/media/take.mov"/></asset>)"
                      R"(</resources><library><event name="E"><project name="P"><sequence format="r1"><spine>)")
           + spine + "</spine></sequence></project></event></library></fcpxml>";
}

// The child's flag: convert the FCPXML file named next to the project YAML file named after it,
// and write the process's peak resident size, in bytes, to the file named after that; a fifth
// argument gives the machine's memory in bytes the import is to see.
constexpr std::string_view convertFlag = "--convert-fcpxml";
// The child's exit status when the import refused the document in words.
constexpr int refusedStatus = 2;

// The whole conversion to project YAML, as the command runs it, in this process; 0 when it wrote
// the project, refusedStatus when the import refused the document, each with its peak figure.
int convertInThisProcess(const char *input, const char *output, const char *peakFile, const char *machineMemory)
{
    if (machineMemory)
        MachineMemory::setPhysicalBytesForTesting(QByteArray(machineMemory).toLongLong());
    int status = 0;
    try {
        const auto result = FCPXMLConvertPipeline::runFcpxmlToQrvyml({QUrl::fromLocalFile(QString::fromLocal8Bit(input)),
                                                                      QUrl::fromLocalFile(QString::fromLocal8Bit(output)),
                                                                      std::nullopt, std::nullopt, false, false});
        if (!QFile::exists(result.outputURL.toLocalFile()))
            return 1;
    } catch (const FCPXMLImportError &error) {
        std::fprintf(stderr, "The import refused the document: %s\n", error.what());
        status = refusedStatus;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "The conversion failed: %s\n", error.what());
        return 1;
    }
    // Read here rather than from the rusage the parent waits for: a child started by vfork
    // counts the parent's resident pages it ran on until its exec.
    QFile peak(QString::fromLocal8Bit(peakFile));
    const QByteArray figure = QByteArray::number(bench::residentPeakBytes(), 'f', 0);
    return peak.open(QIODevice::WriteOnly | QIODevice::Truncate) && peak.write(figure) == figure.size() ? status : 1;
}

// Runs the conversion in a fresh process of this program, as a user's import starts it, and
// returns that process's peak resident size in bytes; -1 when it failed, or ended otherwise than
// `expectedStatus` says (0: the project written, refusedStatus: the document refused).
double convertInFreshProcess(const QString &input, const QString &output, int expectedStatus = 0,
                             std::optional<qint64> machineMemory = std::nullopt)
{
    QByteArray program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
    QByteArray flag(convertFlag.data(), qsizetype(convertFlag.size()));
    QByteArray in = input.toLocal8Bit();
    QByteArray out = output.toLocal8Bit();
    const QString peakPath = output + QStringLiteral(".peak");
    QFile::remove(peakPath);
    QByteArray peakFile = peakPath.toLocal8Bit();
    QByteArray memory = machineMemory ? QByteArray::number(*machineMemory) : QByteArray();
    char *arguments[] = {program.data(), flag.data(), in.data(), out.data(), peakFile.data(), machineMemory ? memory.data() : nullptr,
                         nullptr};
    // The conversion's log lines stay out of the figures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus)
        return -1;
    QFile peak(peakPath);
    bool read = false;
    const double bytes = peak.open(QIODevice::ReadOnly) ? peak.readAll().toDouble(&read) : 0;
    return read && bytes > 0 ? bytes : -1;
}

// The conversion of `clips` one-frame clips to project YAML in a fresh process, or its refusal
// (`expectedStatus`): the process's time and peak memory beside the document's size.
void convertOneFrameClips(benchmark::State &state, int clips, int expectedStatus, std::optional<qint64> machineMemory = std::nullopt)
{
    const QString input = bench::scratchPath() + QStringLiteral("/one-frame-%1.fcpxml").arg(clips);
    const QString output = bench::scratchPath() + QStringLiteral("/one-frame-%1.qrvyml").arg(clips);
    // Made once for all the repetitions.
    if (!QFile::exists(input)) {
        const QByteArray document = oneFrameClips(clips);
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) {
            state.SkipWithError("cannot write the document");
            return;
        }
    }
    const qint64 documentBytes = QFileInfo(input).size();
    double peak = 0;
    for (auto _ : state) {
        QFile::remove(output);
        peak = convertInFreshProcess(input, output, expectedStatus, machineMemory);
        if (peak < 0)
            state.SkipWithError(expectedStatus == 0 ? "the conversion failed" : "the document was not refused");
    }
    state.counters["documentMB"] = double(documentBytes) / 1e6;
    state.counters["peakMB"] = peak / 1e6;
    state.counters["peakBytesPerClip"] = peak / double(clips);
}

void BM_OneFrameClipsToYaml(benchmark::State &state, int clips)
{
    convertOneFrameClips(state, clips, 0);
}

// A million clips on a machine of 1 GB, which their import (about 2.2 GB) would not fit: refused
// before the document is parsed.
void BM_MillionClipsRefused(benchmark::State &state)
{
    convertOneFrameClips(state, 1'000'000, refusedStatus, qint64(1) << 30);
}

BENCHMARK_CAPTURE(BM_OneFrameClipsToYaml, 10000, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OneFrameClipsToYaml, 100000, 100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OneFrameClipsToYaml, 200000, 200000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK(BM_MillionClipsRefused)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);

BENCHMARK_CAPTURE(BM_ReadAndMap, 1x, 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReadAndMap, 10x, 10)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReadAndMap, 100x, 100)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    // Text is measured with the platform's fonts, without a display.
    if ((argc == 5 || argc == 6) && argv[1] == convertFlag) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        const QGuiApplication application(argc, argv);
        return convertInThisProcess(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
    }
    const std::vector<bench::Ratio> ratios{
        {"FCPXML import growth 1x to 10x", "BM_ReadAndMap/10x", "BM_ReadAndMap/1x", {}, &bench::goals::fcpxmlImportGrowth},
        {"FCPXML import growth 10x to 100x", "BM_ReadAndMap/100x", "BM_ReadAndMap/10x", {}, &bench::goals::fcpxmlImportGrowth},
        // Peak memory grows with the document, no faster, and stays bounded at 100,000 clips.
        {"FCPXML to YAML peak memory growth 10000 to 100000 clips", "BM_OneFrameClipsToYaml/100000",
         "BM_OneFrameClipsToYaml/10000", "peakMB", &bench::goals::fcpxmlImportGrowth},
        {"FCPXML to YAML peak memory of a fresh process converting 100000 clips", "BM_OneFrameClipsToYaml/100000", {}, "peakMB",
         &bench::goals::fcpxmlImportMemory},
        // A large project, and a document of a million clips on a machine too small for it.
        {"FCPXML to YAML time of a fresh process converting 200000 clips", "BM_OneFrameClipsToYaml/200000", {}, {},
         &bench::goals::fcpxmlImportLimitTime},
        {"FCPXML to YAML peak memory of a fresh process converting 200000 clips", "BM_OneFrameClipsToYaml/200000", {}, "peakMB",
         &bench::goals::fcpxmlImportLimitMemory},
        {"FCPXML refusal of a million-clip document in a fresh process: time", "BM_MillionClipsRefused", {}, {},
         &bench::goals::fcpxmlRefusalTime},
        {"FCPXML refusal of a million-clip document in a fresh process: peak memory", "BM_MillionClipsRefused", {}, "peakMB",
         &bench::goals::fcpxmlRefusalMemory},
    };
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios, bench::growthRepetitions);
}
