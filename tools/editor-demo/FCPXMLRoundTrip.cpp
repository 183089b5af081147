// FCPXML of the demo project: written from its draft, held against the FCPXML checks the agents'
// tools use (the document type definition and the profile rules), and read back through the
// editor's import to the same clips at the same times.
#include "tools/editor-demo/EditorDemo.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLAssetPreparation.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuilder.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticWriter.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLImportModel.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "platform/foundation/AtomicFile.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <tuple>

namespace quorvel::EditorDemo {

namespace {

// One clip as both sides must agree on it: its kind, what it shows, and its frames on the timeline.
struct ClipTiming {
    QString kind;
    // The file name for video and audio, the text itself for a title. Asset keys are not compared.
    QString content;
    // Whole frames instead of seconds, so that tiny rounding differences in the times do not count
    // as a change.
    qint64 startFrame = 0;
    qint64 frames = 0;

    bool operator==(const ClipTiming &) const = default;
    bool operator<(const ClipTiming &other) const
    {
        // Covers the same four fields as the equality. With one left out, clips differing only in
        // it could sort differently on the two sides and equal lists would compare unequal.
        return std::tie(kind, content, startFrame, frames) < std::tie(other.kind, other.content, other.startFrame, other.frames);
    }
    QString text() const { return QStringLiteral("%1 %2 at frame %3 for %4").arg(kind, content).arg(startFrame).arg(frames); }
};

// Reduces a draft to a sorted list that no longer depends on track order, track names or ids.
// Duplicates stay in, so a clip doubled by the import shows up as a difference.
QList<ClipTiming> clipTimings(const Draft &draft)
{
    // Just the name without its folder, so media found under another path still matches.
    QHash<QUuid, QString> files;
    for (const AssetModel &asset : draft.timeline.assets)
        files.insert(asset.assetKey, QFileInfo(asset.fileURL.toLocalFile()).fileName());
    // A draft without a usable rate is counted at 30, since a rate of zero would put every clip at
    // frame 0.
    const double fps = draft.fps > 0 ? draft.fps : 30;
    QList<ClipTiming> clips;
    for (const TrackRowModel &track : draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments) {
            // At 30 fps a start of 1.9999 s gives 59.997 and rounds to frame 60, the same as 2 s.
            ClipTiming clip{toRaw(segment.type), QString(), qRound64(segment.targetStart * fps), qRound64(segment.duration * fps)};
            if (segment.isVideoOrAudio())
                clip.content = segment.assetKey ? files.value(*segment.assetKey) : QString();
            else if (segment.type == AssetModelType::text)
                clip.content = segment.text.value_or(QString());
            else
                continue; // captions become titles of their own in FCPXML
            clips.append(clip);
        }
    std::sort(clips.begin(), clips.end());
    return clips;
}

} // namespace

// Prepares the media, builds the plan from it, writes the document, validates it and imports it
// again; each step needs the one before. Draft and destination are references used after the
// await, so they must outlive the task.
QCoro::Task<> writeAndCheckFCPXML(const Draft &draft, const QString &destination)
{
    const FCPXMLSemanticExportOptions options;
    QCoro::Task<FCPXMLAssetPreparationResult> preparing =
        FCPXMLAssetPreparation::prepare(draft, options, QUrl::fromLocalFile(destination));
    const FCPXMLAssetPreparationResult prepared = co_await std::move(preparing);
    const FCPXMLSemanticPlan plan = FCPXMLSemanticPlanning::build(draft, options, {.preparedMedia = prepared});
    const QByteArray document = FCPXMLSemanticWriter::write(plan);
    // Written before validation, so a document that fails remains on disk for inspection.
    AtomicFile::write(destination, document);
    say(QStringLiteral("  %1: %2 bytes%3")
            .arg(QFileInfo(destination).fileName(), QString::number(document.size()),
                 plan.warnings.isEmpty() ? QString() : QStringLiteral(", warnings: ") + plan.warnings.join(QStringLiteral("; "))));

    // Validation and import both work on the bytes in memory, not on the file just written.
    const FCPXMLProfileValidationReport report = FCPXMLProfileService::validate(QString::fromUtf8(document));
    say(QStringLiteral("  validation (document type definition and profile rules): %1, %2 error(s), %3 warning(s)")
            .arg(report.success ? QStringLiteral("passed") : QStringLiteral("failed"))
            .arg(report.errors.size())
            .arg(report.warnings.size()));
    // Printed before the throw, because the exception's text does not carry them. Warnings alone
    // do not fail the check.
    for (const QString &error : report.errors)
        say(QStringLiteral("    error: %1").arg(error));
    if (!report.success)
        throw DemoFailure("The written FCPXML does not pass validation.");

    const FCPXMLToQrvymlMapper::Output imported =
        FCPXMLToQrvymlMapper::map(FCPXMLImportModel::read(document, std::nullopt), draft.displayName());
    const QList<ClipTiming> written = clipTimings(draft);
    const QList<ClipTiming> readBack = clipTimings(imported.draft);
    QStringList shown;
    for (const ClipTiming &clip : readBack)
        shown << clip.text();
    say(QStringLiteral("  imported back: %1").arg(shown.join(QStringLiteral(", "))));
    // Both lists are sorted, so this compares them clip by clip, and a missing or extra clip makes
    // them unequal too.
    if (readBack != written) {
        QStringList expected;
        for (const ClipTiming &clip : written)
            expected << clip.text();
        throw DemoFailure(QStringLiteral("The import gives other clips or times than the project: expected %1")
                              .arg(expected.join(QStringLiteral(", ")))
                              .toStdString());
    }
    say(QStringLiteral("  the import gives the project's %1 clips at the same times").arg(written.size()));
}

} // namespace quorvel::EditorDemo
