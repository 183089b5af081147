// FCPXML import at growing sizes: a generated Final Cut project (a spine of clips with a cross
// dissolve at every tenth cut, a connected title on every fifth clip and a music bed below) is
// read into the import model and mapped onto a project draft, as the conversion to project YAML
// does. 1× is an edit of a few hundred clips; the ratio lines are the growth per tenfold step,
// which stays near 10 when reading, track placement and transition attachment are linear (the
// goal is at most 12).

#include "bench/BenchKit.h"

#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"


#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int clipsPerUnit = 400;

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

BENCHMARK_CAPTURE(BM_ReadAndMap, 1x, 1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReadAndMap, 10x, 10)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReadAndMap, 100x, 100)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    // Text is measured with the platform's fonts, without a display.
    const std::vector<bench::Ratio> ratios{
        {"FCPXML import growth 1x to 10x", "BM_ReadAndMap/10x", "BM_ReadAndMap/1x", {}, 12},
        {"FCPXML import growth 10x to 100x", "BM_ReadAndMap/100x", "BM_ReadAndMap/10x", {}, 12},
    };
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
