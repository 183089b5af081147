/*
 * Passes the editor's state on to the open project's workspace as text: the selected segment, the
 * playhead time, YAML for the tracks and a manifest of the assets. Selection and playhead follow
 * the store's signals once the observers are started; their handlers format the value and schedule
 * a write under a fixed name. Tracks and manifest are written on request, from copies taken by the
 * caller and processed on other threads. The user's terminal settings gate the observers and the
 * track snapshot, but not the manifest. Without an open workspace nothing is written.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/project-view-model/AssetManifestBuilder.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/StandardDefaults.h"

#include <cmath>

namespace quorvel {

using namespace ProjectViewModelSupport;

namespace {

// Differences up to this size count as none. It matches the six decimals that number() asks for: a
// speed of 1.0000004 would read as 1 there, so its line is left out.
constexpr double kEpsilon = 1e-6;

QString number(double value)
{
    return formatFixed(value, 6);
}

} // namespace

// Needs terminal mode to be on and its agent to be something other than the plain shell; any other
// agent value, even an empty one, counts as enabled. The settings are read on each call, but
// observers already connected stay until startEditorContextObservers runs again.
bool ProjectViewModel::isWorkspaceContextEnabled()
{
    if (!StandardDefaults::boolValue(QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled")))
        return false;
    return StandardDefaults::stringValue(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent")) != QStringLiteral("shell");
}

// Builds a YAML double-quoted scalar, so that names with colons, hashes or leading dashes are read
// as plain text.
QString ProjectViewModel::yamlQuotedScalar(const QString &text)
{
    QString quoted = text;
    // Backslashes must be doubled first. Done after the quotes, this step would also double the
    // backslash that escapes a quote, and the quote would then end the scalar early.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // An escaped line break keeps the value on one line, which the summary's one field per line
    // depends on.
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Describes a segment with one "key: value" line per field. The first five lines are present for
// every segment; the others appear only when set or different from their neutral value, so a
// missing speed line means normal speed.
QString ProjectViewModel::activeSegmentContextSummary(const SegmentModel &segment, const QList<AssetModel> &assets)
{
    QStringList lines{QStringLiteral("segment_id: ") + segment.id.toString(QUuid::WithoutBraces).toUpper(),
                      QStringLiteral("type: ") + toRaw(segment.type),
                      QStringLiteral("track_name: ") + yamlQuotedScalar(segment.trackName),
                      QStringLiteral("target_start: ") + number(segment.targetStart),
                      QStringLiteral("duration: ") + number(segment.duration)};
    if (segment.sourceStart != 0)
        lines << QStringLiteral("source_start: ") + number(segment.sourceStart);
    // Tested for being set, not for its value, so an end of 0 is still written.
    if (segment.sourceEnd)
        lines << QStringLiteral("source_end: ") + number(*segment.sourceEnd);
    if (std::abs(segment.speed - 1) > kEpsilon)
        lines << QStringLiteral("speed: ") + number(segment.speed);
    // A key that matches no asset in the list just leaves the line out; the rest of the summary
    // still stands.
    if (segment.assetKey) {
        const auto asset = std::find_if(assets.begin(), assets.end(),
                                        [&](const AssetModel &candidate) { return candidate.assetKey == *segment.assetKey; });
        if (asset != assets.end())
            lines << QStringLiteral("asset_file: ") + yamlQuotedScalar(asset->workspaceRelativePath());
    }
    if (segment.text && !segment.text->isEmpty())
        lines << QStringLiteral("text: ") + yamlQuotedScalar(*segment.text);
    const auto &t = segment.transform;
    if (std::abs(t.transformX) > kEpsilon)
        lines << QStringLiteral("transform_x: ") + number(t.transformX);
    if (std::abs(t.transformY) > kEpsilon)
        lines << QStringLiteral("transform_y: ") + number(t.transformY);
    // Scale and opacity are neutral at 1, offsets and rotation at 0, hence the different
    // comparisons in this group.
    if (std::abs(t.scaleX - 1) > kEpsilon)
        lines << QStringLiteral("scale_x: ") + number(t.scaleX);
    if (std::abs(t.scaleY - 1) > kEpsilon)
        lines << QStringLiteral("scale_y: ") + number(t.scaleY);
    if (std::abs(t.rotation) > kEpsilon)
        lines << QStringLiteral("rotation: ") + number(t.rotation);
    if (std::abs(t.alpha - 1) > kEpsilon)
        lines << QStringLiteral("alpha: ") + number(t.alpha);
    // An unset volume and a volume of 1 both give no line.
    if (segment.volume && std::abs(*segment.volume - 1) > kEpsilon)
        lines << QStringLiteral("volume: ") + number(*segment.volume);
    // join puts breaks only between the lines, so the last one gets its own here.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Can be called repeatedly, for instance after a settings change. Old connections go before the
// checks, so a second call does not double the writes, and a call with the feature disabled stops
// the observers.
void ProjectViewModel::startEditorContextObservers()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_editorObservers))
        QObject::disconnect(connection);
    m_editorObservers.clear();
    EditorStore *store = editorStore();
    if (!isWorkspaceContextEnabled() || !store)
        return;
    // Later values only: the signals carry changes, never the value current at subscription.
    m_editorObservers << connect(store, &EditorStore::selectedTimelineElementPublished, this,
                                 [this](const std::optional<TimelineSelection> &selection) { writeActiveSegmentContext(selection); });
    m_editorObservers << connect(store, &EditorStore::playheadPublished, this,
                                 [this](double seconds) { writePlayheadTimeContext(seconds); });
}

void ProjectViewModel::writeActiveSegmentContext(const std::optional<TimelineSelection> &selection)
{
    const std::optional<QString> workspace = currentProjectWorkspaceURL();
    EditorStore *store = editorStore();
    if (!workspace || !store)
        return;
    // Stays empty when nothing is selected, when the selection is not a segment, or when the store
    // no longer finds it. The empty text is still scheduled, so that the summary of the previous
    // segment does not remain the latest one.
    QString content;
    if (selection && selection->kind == TimelineSelection::Kind::segment)
        if (const std::optional<SegmentModel> segment = store->segment(selection->id))
            content = activeSegmentContextSummary(*segment, store->assetList().assets());
    m_workspaceContextWriterService->scheduleWrite(QStringLiteral("active_segment"), content, *workspace);
}

void ProjectViewModel::writePlayheadTimeContext(double seconds)
{
    const std::optional<QString> workspace = currentProjectWorkspaceURL();
    EditorStore *store = editorStore();
    // Outside the edit canvas mode playhead changes are ignored, and the last scheduled time
    // stands.
    if (!workspace || !store || store->canvasMode() != EditorStore::CanvasMode::edit)
        return;
    m_workspaceContextWriterService->scheduleWrite(QStringLiteral("playhead_time"), number(seconds), *workspace);
}

// Checks the settings itself because it is called directly and not through the observers. The
// posted job captures the data and the writer but not the view model, whose members must not be
// read from another thread.
void ProjectViewModel::writeTrackContextSnapshot()
{
    if (!isWorkspaceContextEnabled())
        return;
    const std::optional<QString> workspace = currentProjectWorkspaceURL();
    EditorStore *store = editorStore();
    if (!workspace || !store)
        return;
    // Built off the main thread from copies; a later call may overlap an earlier one, and the
    // writer keeps the latest text per file.
    BlockingExecutor::shared().post([tracks = store->tracks(), assets = store->assetList().assets(), workspace = *workspace,
                                     writer = m_workspaceContextWriterService] {
        // With no entries the job ends without calling the writer, so an empty result replaces
        // nothing written earlier.
        const auto entries = YAMLSerialization::perTrackEntries(tracks, assets, true);
        if (!entries || entries->isEmpty())
            return;
        QList<WorkspaceContextWriterService::TrackContextEntry> files;
        for (const YAMLSerialization::PerTrackYAMLEntry &entry : *entries)
            files.append({entry.trackType, entry.trackName, entry.yaml});
        writer->writeTrackContext(files, workspace);
    });
}

// Completes only when the manifest has been written, so a caller can await it before relying on
// the file. Each skipped run logs its reason.
QCoro::Task<> ProjectViewModel::writeAssetManifestSnapshot()
{
    AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] ── writeAssetManifestSnapshot called ──"));
    if (!m_currentProject) {
        AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] SKIP: No current project."));
        co_return;
    }
    const std::optional<QString> workspace = currentProjectWorkspaceURL();
    if (!workspace) {
        AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] SKIP: Workspace URL unavailable."));
        co_return;
    }
    // The summaries and keyframe files, which agents may have made large, are read off the main
    // thread, for the project as it stands now; one writer thread keeps runs apart and in order.
    static BlockingExecutor *manifestWriter = new BlockingExecutor(1);
    // The job owns copies of the assets, tracks and folder, so the project may be edited or closed
    // while it waits its turn behind an earlier run.
    QCoro::Task<> writing = manifestWriter->runBlocking(
        [assets = m_currentProject->draft.timeline.assets, tracks = m_currentProject->draft.timeline.tracks,
         folder = *workspace] { AssetManifestBuilder::writeAssetManifest(assets, tracks, folder); });
    co_await std::move(writing);
    AssetManifestBuilder::logManifestLine(QStringLiteral("[AssetManifest] ── writeAssetManifestSnapshot done ──"));
}

} // namespace quorvel
