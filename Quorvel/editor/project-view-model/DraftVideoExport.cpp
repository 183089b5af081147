/*
 * Runs one export of the current draft, from choosing the destination to reporting the outcome to
 * the host. Before exporting it judges how much of the draft's video is HEVC, by file suffix or an
 * ffprobe run per asset, and that answer sets the progress timer's length and the starting
 * notification. The steps run as one coroutine in the task scope, with each wait tied to the
 * scope's token. Host callbacks announce changes of the notification and of the exporting flag.
 */
#include "Quorvel/editor/project-view-model/DraftVideoExport.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/project-view-model/VideoExportOperations.h"
#include "Quorvel/editor/services/progress/ExportProgressTracker.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/LoggingService.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <vector>

namespace quorvel {

using namespace ProjectViewModelSupport;

namespace {

// Both limits must be reached. With 60 seconds of video, 20 HEVC seconds fail on share (0.33),
// while 24 pass (0.4); 5 of 10 seconds have the share but fall short of 8 seconds.
constexpr double hevcShareThreshold = 0.35;
constexpr double hevcSecondsThreshold = 8;
// How much longer an export of mostly HEVC video takes.
constexpr double hevcSlowdown = 3;

bool hasHEVCExtension(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("hevc") || extension == QLatin1String("h265") || extension == QLatin1String("265");
}

// Whether ffprobe's JSON names an HEVC video stream.
bool listsHEVCStream(const QString &output)
{
    // With exceptions turned off, malformed output gives a discarded value, which is not an object
    // and so counts as no HEVC stream.
    const nlohmann::json document = nlohmann::json::parse(output.toStdString(), nullptr, false);
    if (!document.is_object() || !document.contains("streams") || !document["streams"].is_array())
        return false;
    // A codec_name that is present but not a string makes value() throw; isHEVCAsset catches that
    // and answers false.
    for (const nlohmann::json &stream : document["streams"])
        if (stream.is_object() && stream.value("codec_name", std::string()) == "hevc")
            return true;
    return false;
}

} // namespace

DraftVideoExport::DraftVideoExport(std::shared_ptr<VideoExportOperationsServicing> exporter, std::shared_ptr<Clock> clock,
                                   TaskScope &tasks, Host host)
    : m_exporter(std::move(exporter))
    , m_progress(std::make_unique<ExportProgressTracker>(std::move(clock)))
    , m_tasks(tasks)
    , m_host(std::move(host))
{
}

// Defined here, where ExportProgressTracker's full definition is included, as destroying
// m_progress requires.
DraftVideoExport::~DraftVideoExport() = default;

// Tells the host on every call, even when the state equals the one already held.
void DraftVideoExport::setExportNotification(std::optional<ExportNotificationState> state)
{
    m_exportNotification = std::move(state);
    m_host.notificationChanged();
}

void DraftVideoExport::setExportingVideo(bool exporting)
{
    if (m_isExportingVideo == exporting)
        return;
    m_isExportingVideo = exporting;
    m_host.exportingChanged();
}

QCoro::Task<> DraftVideoExport::exportDraftToVideo()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        if (m_isExportingVideo)
            co_return;
        // The draft as the editor shows it, else as the project holds it; without either there is
        // nothing to export.
        const std::optional<Draft> draft = m_host.currentDraft();
        const std::optional<Project> project = m_host.currentProject();
        if (!draft || !m_exporter) {
            info(QStringLiteral("[ProjectViewModel.exportDraftToVideo] Nothing to export: no draft or no video export in this build."));
            co_return;
        }
        // This copy shares ownership, so the exporter stays alive across the waits below whatever
        // happens to the member.
        const std::shared_ptr<VideoExportOperationsServicing> exporter = m_exporter;
        QCoro::Task<std::optional<QString>> choosing =
            untilOwnerGoes(exporter->chooseExportDestination(), m_tasks.token(), exporter);
        // An empty answer means no destination was chosen; it ends the run before the exporting
        // flag, the log event or the notification is touched.
        const std::optional<QString> destination = co_await std::move(choosing);
        if (!destination)
            co_return;
        setExportingVideo(true);
        // Cleared for each run, so dismissing the previous export's notification does not hide
        // this one's.
        m_isExportNotificationDismissed = false;
        LoggingService::event(QStringLiteral("Export"), QStringLiteral("export_draft_started"), std::nullopt,
                              project ? std::optional(uuidText(project->id)) : std::nullopt,
                              project ? std::optional(project->draft.displayName()) : std::nullopt,
                              {{QStringLiteral("duration_s"), formatFixed(draft->duration, 1)},
                               {QStringLiteral("asset_count"), QString::number(draft->timeline.assets.size())},
                               {QStringLiteral("segment_count"), QString::number(segmentCount(draft->timeline.tracks))}});
        // Probing may take a while, so it comes after the exporting flag is set and before the
        // timer, whose length depends on the result.
        QCoro::Task<bool> judging = untilOwnerGoes(hasSignificantHEVCContent(*draft), m_tasks.token());
        const bool hevc = co_await std::move(judging);
        // Three times the draft's length, and three times that again for mostly HEVC video: a
        // 10-second draft gives 30 or 90 seconds. The floor of 1 covers empty and very short
        // drafts.
        m_progress->startTimer(std::max(1.0, draft->duration * 3 * (hevc ? hevcSlowdown : 1)));
        if (!m_isExportNotificationDismissed)
            setExportNotification(exportStartedNotification(hevc));

        // The exception is kept rather than handled in the catch block, so success and failure
        // share the closing steps below, and an empty pointer means success.
        std::exception_ptr failure;
        try {
            // An export the view model stops waiting for still writes its file to its end.
            QCoro::Task<QUrl> exporting = untilOwnerGoes(
                exporter->exportVideo({*draft, *destination, false, 4, false, m_host.snapshotManager()}), m_tasks.token(),
                exporter);
            co_await std::move(exporting);
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the failure is looked at, so a wait ended by cancellation is not reported
        // as a failed or finished export.
        if (m_tasks.token().isCancelled())
            co_return;
        m_progress->finish();
        if (!m_isExportNotificationDismissed)
            setExportNotification(failure ? exportFailedNotification() : exportFinishedNotification());
        m_host.reportOutcome(failure);
        // Comes last, so the host has the outcome before it hears that exporting ended.
        setExportingVideo(false);
    });
}

// Takes the draft by value so that the coroutine's own frame holds it while the probes are
// awaited.
QCoro::Task<bool> DraftVideoExport::hasSignificantHEVCContent(Draft draft)
{
    // Seconds are summed per asset, so a clip used in segments of 3 and 5 seconds weighs 8 and is
    // probed once. Segments without an asset key or a positive duration are left out.
    QHash<QUuid, double> secondsByAsset;
    for (const TrackRowModel &track : std::as_const(draft.timeline.tracks))
        for (const SegmentModel &segment : track.segments)
            if (segment.type == AssetModelType::video && segment.assetKey && segment.duration > 0)
                secondsByAsset[*segment.assetKey] += segment.duration;
    double total = 0;
    for (const double seconds : std::as_const(secondsByAsset))
        total += seconds;
    // Also keeps the division at the end from dividing by zero.
    if (secondsByAsset.isEmpty() || total <= 0)
        co_return false;
    QHash<QUuid, AssetModel> assetsByKey;
    for (const AssetModel &asset : std::as_const(draft.timeline.assets))
        assetsByKey.insert(asset.assetKey, asset);

    // Every file is probed at once; the probes take their permits from ffprobe's own limiter.
    std::vector<std::pair<double, QCoro::Task<bool>>> probes;
    // Each probe is paired with its asset's seconds. An asset missing from the timeline's list, or
    // not listed as video, is not probed, yet its seconds remain in the total and lower the HEVC
    // share.
    for (auto entry = secondsByAsset.cbegin(); entry != secondsByAsset.cend(); ++entry) {
        const auto asset = assetsByKey.constFind(entry.key());
        if (asset != assetsByKey.cend() && asset->type == AssetModelType::video)
            probes.emplace_back(entry.value(), isHEVCAsset(*asset));
    }
    double hevc = 0;
    // Awaiting in order loses no time, since the probes are already started; each task is moved
    // out and awaited exactly once.
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (co_await std::move(probes[i].second))
            hevc += probes[i].first;
    co_return hevc / total >= hevcShareThreshold && hevc >= hevcSecondsThreshold;
}

QCoro::Task<bool> DraftVideoExport::isHEVCAsset(AssetModel asset)
{
    const QString path = asset.playbackFileURL().toLocalFile();
    // A telling suffix settles the answer without starting ffprobe; containers such as .mp4 or
    // .mov need the probe.
    if (hasHEVCExtension(path))
        co_return true;
    try {
        // The first picture track, as the player plays it; a cover picture is no track of the movie.
        QCoro::Task<TerminalProcessResult> probing = FFprobeService::runAsync(
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("V:0"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("json"),
             path});
        const TerminalProcessResult result = co_await std::move(probing);
        // Output is parsed only after a zero exit code, so whatever a failed run printed is
        // ignored.
        co_return result.exitCode == 0 && listsHEVCStream(result.stdout);
    } catch (...) {
        co_return false; // a file that cannot be read is no HEVC file
    }
}

} // namespace quorvel
