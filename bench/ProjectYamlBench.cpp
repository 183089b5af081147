// Project YAML at growing sizes: a generated project is decoded, its steps converted into
// segments against the project's assets, and the result checked by the semantic validator, as
// the editor does with every YAML an agent writes. The project is realistic at 1× (an edit of a
// few minutes with titles and captions) and grows to 10× and 100×; the ratio lines are the growth
// per tenfold step, which stays near 10 when every stage is linear.

#include "bench/BenchKit.h"

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"

#include <QUrl>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

// One unit of project: what a 1× project holds.
constexpr int clipsPerUnit = 20;        // declared video files
constexpr int musicPerUnit = 4;         // declared audio files
constexpr int videoStepsPerUnit = 30;
constexpr int audioStepsPerUnit = 4;
constexpr int textStepsPerUnit = 12;
constexpr int captionStepsPerUnit = 4;
constexpr int wordsPerCaption = 60;
constexpr int wordsPerGroup = 4;

struct Project {
    QString yaml;
    QList<AssetModel> assets;
};

QString number(double value) { return QString::number(value, 'f', 2); }

AssetModel workspaceAsset(const QString &relativePath, AssetModelType type)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/bench/workspace/") + relativePath);
    fields.type = type;
    fields.duration = 120;
    return AssetModel::make(fields);
}

QString captionStep(int index, double start)
{
    QString words, groups;
    for (int w = 0; w < wordsPerCaption; ++w) {
        const double at = w * 0.3;
        words += QStringLiteral("%1{text: word%2, start: %3, end: %4}").arg(w ? QStringLiteral(", ") : QString()).arg(w).arg(number(at), number(at + 0.25));
    }
    for (int g = 0; g < wordsPerCaption / wordsPerGroup; ++g)
        groups += QStringLiteral("%1{start_word_index: %2, end_word_index: %3}")
                      .arg(g ? QStringLiteral(", ") : QString())
                      .arg(g * wordsPerGroup)
                      .arg(g * wordsPerGroup + wordsPerGroup - 1);
    return QStringLiteral("  - add_caption: {text: 'Caption %1', start: %2, duration: 18, track_name: captions, words: [%3], "
                          "render_groups: [%4]}\n")
        .arg(index)
        .arg(number(start), words, groups);
}

// `units` times the 1× project: more files, and a timeline that many times longer.
Project generatedProject(int units)
{
    Project project;
    QString &yaml = project.yaml;
    yaml = QStringLiteral("draft: {width: 1080, height: 1920, fps: 30}\nassets:\n");
    const int clips = clipsPerUnit * units;
    const int music = musicPerUnit * units;
    for (int i = 0; i < clips; ++i) {
        const QString path = QStringLiteral("assets/video/clip_%1.mp4").arg(i);
        yaml += QStringLiteral("  clip_%1: %2\n").arg(i).arg(path);
        project.assets.append(workspaceAsset(path, AssetModelType::video));
    }
    for (int i = 0; i < music; ++i) {
        const QString path = QStringLiteral("assets/audio/music_%1.m4a").arg(i);
        yaml += QStringLiteral("  music_%1: %2\n").arg(i).arg(path);
        project.assets.append(workspaceAsset(path, AssetModelType::audio));
    }
    yaml += QStringLiteral("tracks:\n  - add_track: {type: video, name: main, z_index: 0}\n"
                           "  - add_track: {type: text, name: titles, z_index: 2}\n"
                           "  - add_track: {type: caption, name: captions, z_index: 3}\n"
                           "steps:\n");
    for (int i = 0; i < videoStepsPerUnit * units; ++i)
        yaml += QStringLiteral("  - add_video: {resource: $assets.clip_%1, start: 2.5, duration: 4, target_start: %2, track_name: main}\n")
                    .arg(i % clips)
                    .arg(i * 4);
    const double timeline = videoStepsPerUnit * units * 4.0;
    for (int i = 0; i < audioStepsPerUnit * units; ++i)
        yaml += QStringLiteral("  - add_audio: {resource: $assets.music_%1, duration: 30, target_start: %2, volume: 0.4}\n")
                    .arg(i % music)
                    .arg(number(i * 30.0));
    const double textSpacing = timeline / (textStepsPerUnit * units);
    for (int i = 0; i < textStepsPerUnit * units; ++i)
        yaml += QStringLiteral("  - add_text: {text: 'Day %1: the harbour at dawn', start: %2, duration: 4, track_name: titles, "
                               "font_size: 54, transform_y: 0.6}\n")
                    .arg(i)
                    .arg(number(i * textSpacing));
    const double captionSpacing = timeline / (captionStepsPerUnit * units);
    for (int i = 0; i < captionStepsPerUnit * units; ++i)
        yaml += captionStep(i, i * captionSpacing);
    return project;
}

// Decode, import and validate: what the editor runs on an agent's YAML before applying it.
qsizetype decodeImportValidate(const Project &project)
{
    const ComposedDraftDocument decoded = YAMLImportLogic::decodeComposedDraftDocument(project.yaml);
    const YAMLImportLogic::ImportedSteps steps = YAMLImportLogic::makeSteps(decoded.document, {}, project.assets);
    return validateDraftSemantics(decoded, steps.segments, steps.trackZIndices, project.assets).warnings.size();
}

void BM_DecodeImportValidate(benchmark::State &state, int units)
{
    const Project project = generatedProject(units);
    // One untimed round first: the largest size runs only a few timed rounds, and the first one
    // in a process pays for growing the heap, which the smaller sizes spread over many rounds.
    qsizetype findings = decodeImportValidate(project);
    for (auto _ : state) {
        findings = decodeImportValidate(project);
        benchmark::DoNotOptimize(findings);
    }
    state.counters["bytes"] = double(project.yaml.toUtf8().size());
    state.counters["findings"] = double(findings);
}

// Long enough that the largest size runs a few rounds too.
BENCHMARK_CAPTURE(BM_DecodeImportValidate, 1x, 1)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(BM_DecodeImportValidate, 10x, 10)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(BM_DecodeImportValidate, 100x, 100)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    // Text is measured with the platform's fonts, without a display.
    const std::vector<bench::Ratio> ratios{
        {"project YAML growth 1x to 10x", "BM_DecodeImportValidate/10x", "BM_DecodeImportValidate/1x", {}, &bench::goals::projectYamlGrowth},
        {"project YAML growth 10x to 100x", "BM_DecodeImportValidate/100x", "BM_DecodeImportValidate/10x", {}, &bench::goals::projectYamlGrowth},
    };
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios, bench::growthRepetitions);
}
