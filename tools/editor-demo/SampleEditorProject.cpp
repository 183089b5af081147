// The demo's sample project: clips that ffmpeg generates in the project's own asset folders, a
// title holding "50%", a caption track and a music bed, saved as the workspace truth.
#include "tools/editor-demo/EditorDemo.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/process/ChildProcess.h"
#include "shared/config/AppDataPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

namespace quorvel::EditorDemo {

namespace {

// Builds a six-second project from generated media and saves it through the project manager, and
// holds the process and output helpers the other checks call. makeSampleProject has ffmpeg write
// the clips, wraps them as assets, places segments that refer to those assets by key, and awaits
// the save. The SampleProject it returns carries the title's text, colour and times beside the
// saved project, so that later checks compare against the values used here. External programs go
// through runTool, which turns a failure or a timeout into DemoFailure.
constexpr int sampleWidth = 640;
constexpr int sampleHeight = 360;
constexpr int sampleFPS = 30;
constexpr double clipSeconds = 3;

QString ffmpegProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (found.isEmpty())
        throw DemoFailure("ffmpeg is not installed (run scripts/deps).");
    return found;
}

// A clip of one flat colour with a tone, so that the picture and the export tell its frames apart.
QString makeColourClip(const QString &folder, const QString &name, const QString &colour, int toneHz)
{
    const QString path = folder + QLatin1Char('/') + name;
    // Two generated inputs, picture and tone, are encoded into one file; the first reads for
    // example color=c=0x1f4fa8:s=640x360:r=30:d=3. The folder must already exist, since ffmpeg
    // does not create it, while -y replaces an earlier file without asking.
    runTool(ffmpegProgram(),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=c=%1:s=%2x%3:r=%4:d=%5").arg(colour).arg(sampleWidth).arg(sampleHeight).arg(sampleFPS).arg(clipSeconds),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(toneHz).arg(clipSeconds), QStringLiteral("-shortest"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), path});
    return path;
}

QString makeMusicBed(const QString &folder, double seconds)
{
    const QString path = folder + QStringLiteral("/music-bed.m4a");
    runTool(ffmpegProgram(), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("sine=frequency=220:sample_rate=48000:duration=%1").arg(seconds), QStringLiteral("-c:a"),
                              QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"), path});
    return path;
}

// Every call draws a new random key, so wrapping the same path twice gives two assets. Segments
// must take their key from the asset returned here.
AssetModel mediaAsset(const QString &path, AssetModelType type, double duration)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = type;
    fields.duration = duration;
    fields.fileURL = QUrl::fromLocalFile(path);
    return AssetModel::make(fields);
}

SegmentModel segmentOn(const QString &track, AssetModelType type, double start, double duration,
                       const std::optional<QUuid> &asset = std::nullopt)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.targetStart = start;
    fields.duration = duration;
    // Media segments get a source end equal to their length on the timeline; a title or caption
    // has no source and keeps the defaults.
    if (asset) {
        fields.assetKey = asset;
        fields.sourceEnd = duration;
    }
    // Returned as plain fields, so that the caller can add text, volume or transform before
    // passing them to SegmentModel::make.
    return fields;
}

// The caption of the whole sample, one word after another.
CaptionTranscriptModel sampleCaption()
{
    CaptionTranscriptModel fields;
    fields.provider = CaptionTranscriptionModelProvider::manual;
    fields.languageCode = QStringLiteral("en");
    const QStringList words = {QStringLiteral("Two"), QStringLiteral("clips"), QStringLiteral("one"), QStringLiteral("title"),
                               QStringLiteral("and"), QStringLiteral("music")};
    double at = 0.2;
    for (const QString &word : words) {
        // Each word lasts 0.5 s and the next starts 0.8 s after it, leaving gaps of 0.3 s: the
        // first runs from 0.2 to 0.7 s, the sixth from 4.2 to 4.7 s, inside the six-second sample.
        // More words or a wider step must still fit the caption segment.
        fields.words.append({word, at, at + 0.5, std::nullopt, std::nullopt});
        at += 0.8;
    }
    return CaptionTranscriptModel::make(fields, false);
}

} // namespace

// The manager is taken by value, so the coroutine's own copy keeps it alive across the await.
QCoro::Task<SampleProject> makeSampleProject(std::shared_ptr<ProjectManagerService> manager)
{
    SampleProject sample;
    sample.titleText = QStringLiteral("50%");
    sample.titleColorHex = QStringLiteral("#FFD200");
    sample.titleStart = 2;
    sample.titleDuration = 2;
    // Two clips of 3 s make 6 s. The title runs from 2 to 4 s and so spans the cut at 3 s.
    sample.duration = 2 * clipSeconds;

    Project project = Project::newEmpty(QStringLiteral("Demo Edit"));
    project.draft.width = sampleWidth;
    project.draft.height = sampleHeight;
    project.draft.fps = sampleFPS;
    project.draft.duration = sample.duration;
    // The folder depends on the project's id, so the project has to exist before its media can be
    // generated.
    const QString assets = AppDataPaths::assetsDirectory(project.id);
    say(QStringLiteral("  generating two video clips and a music bed with ffmpeg in %1").arg(QDir(assets).path()));
    const AssetModel first = mediaAsset(makeColourClip(assets + QStringLiteral("/video"), QStringLiteral("clip-blue.mp4"),
                                                       QStringLiteral("0x1f4fa8"), 440),
                                        AssetModelType::video, clipSeconds);
    // Both clip colours must stay far from the title's, or the export check would count background
    // as title. This green (46, 139, 87) differs from #FFD200 by 367, where less than 60 counts as
    // a match.
    const AssetModel second = mediaAsset(makeColourClip(assets + QStringLiteral("/video"), QStringLiteral("clip-green.mp4"),
                                                        QStringLiteral("0x2e8b57"), 660),
                                         AssetModelType::video, clipSeconds);
    const AssetModel music = mediaAsset(makeMusicBed(assets + QStringLiteral("/audio"), sample.duration), AssetModelType::audio,
                                        sample.duration);
    project.draft.timeline.assets = {first, second, music};

    SegmentModel title = segmentOn(QStringLiteral("Titles"), AssetModelType::text, sample.titleStart, sample.titleDuration);
    title.text = sample.titleText;
    title.fontSize = 60; // the largest size the draft validator recommends
    title.fontColorHex = sample.titleColorHex;
    SegmentModel caption = segmentOn(QStringLiteral("Captions"), AssetModelType::caption, 0, sample.duration);
    caption.caption = sampleCaption();
    // Derived from the transcript, so it has to follow the line that sets the caption.
    caption.text = caption.caption->fullText();
    // Below the title and inside the canvas (positive is up), small enough to stay clear of it.
    caption.transform.transformY = -0.68;
    caption.transform.scaleX = caption.transform.scaleY = 0.8;
    SegmentModel bed = segmentOn(QStringLiteral("Music"), AssetModelType::audio, 0, sample.duration, music.assetKey);
    bed.volume = 0.5;
    // The second clip starts where the first ends, so the main track runs 0 to 3 s and 3 to 6 s
    // without gap or overlap. Track names appear both on the row and in its segments' trackName; a
    // rename has to change both.
    project.draft.timeline.tracks = {
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0, std::nullopt,
                            {SegmentModel::make(segmentOn(QStringLiteral("Main"), AssetModelType::video, 0, clipSeconds, first.assetKey)),
                             SegmentModel::make(segmentOn(QStringLiteral("Main"), AssetModelType::video, clipSeconds, clipSeconds,
                                                          second.assetKey))}),
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, std::nullopt,
                            {SegmentModel::make(title)}),
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("Captions"), 3, std::nullopt,
                            {SegmentModel::make(caption)}),
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Music"), -1, std::nullopt,
                            {SegmentModel::make(bed)})};

    QCoro::Task<Project> saving = manager->saveWorkspaceTruth(project);
    // The project as the manager returns it, not the local one, is what the workspace path below
    // and the caller use.
    sample.project = co_await std::move(saving);
    // Resolved after the save, because canonicalFilePath gives an empty string for a path that
    // does not exist.
    sample.workspace = QFileInfo(AppDataPaths::workspaceDirectory(sample.project.id)).canonicalFilePath();
    co_return sample;
}

// Runs a program to its end and returns its standard output alone; `seconds` bounds the exchange
// of input and output, not the wait for the exit that follows.
QByteArray runTool(const QString &program, const QStringList &arguments, int seconds)
{
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(seconds));
    // Empty in two cases: the output did not end by the deadline, in which case the exit is not
    // waited for, or the child was still running ten seconds after its output ended.
    const auto status = output.timedOut ? std::optional<ExitStatus>() : child->waitForExit(std::chrono::seconds(10));
    if (!status || !status->succeeded()) {
        // Without a status the child may still be running, so it and its descendants are ended
        // before the throw. One that exited with an error needs no such step.
        if (!status)
            child->terminateTree(std::chrono::seconds(2));
        // The message quotes the last line of the error output. Trimming first keeps a final
        // newline from making that line empty, and splitting empty output still yields one entry,
        // so last() has something to return.
        const QList<QByteArray> lines = output.standardError.trimmed().split('\n');
        throw DemoFailure(QStringLiteral("%1 failed: %2")
                              .arg(QFileInfo(program).fileName(), output.timedOut ? QStringLiteral("it did not finish in time")
                                                                                  : QString::fromUtf8(lines.last()))
                              .toStdString());
    }
    return output.standardOutput;
}

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed per line, so that progress appears at once even when standard output is a pipe and
    // would otherwise be buffered.
    std::fflush(stdout);
}

} // namespace quorvel::EditorDemo
