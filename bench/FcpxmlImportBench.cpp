// FCPXML import at growing sizes: a generated Final Cut project (a spine of clips with a cross
// dissolve at every tenth cut, a connected title on every fifth clip and a music bed below) is
// read into the import model and mapped onto a project draft, as the conversion to project YAML
// does. 1× is an edit of a couple of hundred clips; the ratio lines are the growth per tenfold step,
// which stays near 10 when reading, track placement and transition attachment are linear. The
// one-frame-clip runs convert 10,000 and 100,000 clips to project YAML through the whole command
// path and report the peak memory they add beside the document's size.

#include "bench/BenchKit.h"

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <string>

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

// The whole conversion to project YAML, as the command runs it, of `clips` one-frame clips:
// the peak memory it adds over what the process held before, beside the document's size.
void BM_OneFrameClipsToYaml(benchmark::State &state, int clips)
{
    const QString input = bench::scratchPath() + QStringLiteral("/one-frame.fcpxml");
    const QString output = bench::scratchPath() + QStringLiteral("/one-frame.qrvyml");
    const QByteArray document = oneFrameClips(clips);
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) {
            state.SkipWithError("cannot write the document");
            return;
        }
    }
    double added = 0;
    for (auto _ : state) {
        added = std::max(added, bench::residentPeakAddedBy([&] {
            const auto result = FCPXMLConvertPipeline::runFcpxmlToQrvyml(
                {QUrl::fromLocalFile(input), QUrl::fromLocalFile(output), std::nullopt, std::nullopt, false, false});
            benchmark::DoNotOptimize(result.report.findings.size());
        }));
    }
    state.counters["documentMB"] = double(document.size()) / 1e6;
    state.counters["peakAddedMB"] = added / 1e6;
    state.counters["peakPerDocumentByte"] = added / double(document.size());
    state.counters["peakBytesPerClip"] = added / double(clips);
}

BENCHMARK_CAPTURE(BM_OneFrameClipsToYaml, 10000, 10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::longRunRepetitions);
BENCHMARK_CAPTURE(BM_OneFrameClipsToYaml, 100000, 100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::longRunRepetitions);

BENCHMARK_CAPTURE(BM_ReadAndMap, 1x, 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReadAndMap, 10x, 10)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReadAndMap, 100x, 100)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    // Text is measured with the platform's fonts, without a display.
    const std::vector<bench::Ratio> ratios{
        {"FCPXML import growth 1x to 10x", "BM_ReadAndMap/10x", "BM_ReadAndMap/1x", {}, &bench::goals::fcpxmlImportGrowth},
        {"FCPXML import growth 10x to 100x", "BM_ReadAndMap/100x", "BM_ReadAndMap/10x", {}, &bench::goals::fcpxmlImportGrowth},
        // Peak memory grows with the document, no faster, and stays bounded at 100,000 clips.
        {"FCPXML to YAML peak memory growth 10000 to 100000 clips", "BM_OneFrameClipsToYaml/100000",
         "BM_OneFrameClipsToYaml/10000", "peakAddedMB", &bench::goals::fcpxmlImportGrowth},
        {"FCPXML to YAML peak memory added by 100000 clips", "BM_OneFrameClipsToYaml/100000", {}, "peakAddedMB",
         &bench::goals::fcpxmlImportMemory},
    };
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios, bench::growthRepetitions);
}
