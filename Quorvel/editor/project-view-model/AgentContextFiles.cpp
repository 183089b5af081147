/*
 * Turns the editor's selection, playhead and tracks into short texts and hands them to the writer
 * service. Selection and playhead arrive through the connections made by
 * startEditorContextObservers, while a track snapshot is asked for directly and built on a worker.
 * Workspace and store are looked up anew for each write, and a missing one ends it silently. The
 * setting is read when observers start and when a snapshot is asked for, not at each signal, so a
 * changed setting reaches the observers when they are started again.
 */
#include "Quorvel/editor/project-view-model/AgentContextFiles.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/services/project-manager/WorkspaceContextWriterService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/StandardDefaults.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr double kEpsilon = 1e-6;

QString number(double value)
{
    // Six decimals match kEpsilon, so a difference large enough to be written also shows in the
    // digits.
    return formatFixed(value, 6);
}

} // namespace

AgentContextFiles::AgentContextFiles(std::shared_ptr<WorkspaceContextWriterService> writer, WorkspaceFolder workspace,
                                     EditorStoreLookup editorStore)
    : m_writer(std::move(writer))
    , m_workspace(std::move(workspace))
    , m_editorStore(std::move(editorStore))
{
}

bool AgentContextFiles::isWorkspaceContextEnabled()
{
    if (!StandardDefaults::boolValue(QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled")))
        return false;
    // Any text other than "shell" enables the context, an empty one included.
    return StandardDefaults::stringValue(QStringLiteral("FeatureFlags.UserSettings.terminalModeAgent")) != QStringLiteral("shell");
}

QString AgentContextFiles::yamlQuotedScalar(const QString &text)
{
    QString quoted = text;
    // Backslashes go first, or the ones added by the later replacements would be doubled: a"b has
    // to become a\"b, not a\\"b.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString AgentContextFiles::activeSegmentContextSummary(const SegmentModel &segment, const QList<AssetModel> &assets)
{
    // These five lines are present for each segment. The later ones appear when a value is set or
    // differs from its default, so a missing line means the default or nothing known.
    QStringList lines{QStringLiteral("segment_id: ") + segment.id.toString(QUuid::WithoutBraces).toUpper(),
                      QStringLiteral("type: ") + toRaw(segment.type),
                      QStringLiteral("track_name: ") + yamlQuotedScalar(segment.trackName),
                      QStringLiteral("target_start: ") + number(segment.targetStart),
                      QStringLiteral("duration: ") + number(segment.duration)};
    // Compared exactly, without kEpsilon, so any start other than 0 gets its line.
    if (segment.sourceStart != 0)
        lines << QStringLiteral("source_start: ") + number(segment.sourceStart);
    if (segment.sourceEnd)
        lines << QStringLiteral("source_end: ") + number(*segment.sourceEnd);
    if (std::abs(segment.speed - 1) > kEpsilon)
        lines << QStringLiteral("speed: ") + number(segment.speed);
    if (segment.assetKey) {
        const auto asset = std::find_if(assets.begin(), assets.end(),
                                        [&](const AssetModel &candidate) { return candidate.assetKey == *segment.assetKey; });
        // A key that matches no asset in the list leaves the line out; the rest of the summary
        // stands.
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
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void AgentContextFiles::stopEditorContextObservers()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_observers))
        QObject::disconnect(connection);
    m_observers.clear();
}

void AgentContextFiles::startEditorContextObservers()
{
    // Comes before the checks, so that a repeated start does not write each change twice, and a
    // start with the context off or no editor ends the earlier observers.
    stopEditorContextObservers();
    EditorStore *store = m_editorStore();
    if (!isWorkspaceContextEnabled() || !store)
        return;
    // Later values only: the signals carry changes, never the value current at subscription.
    m_observers << QObject::connect(
        store, &EditorStore::selectedTimelineElementPublished, &m_context,
        [this](const std::optional<TimelineSelection> &selection) { writeActiveSegmentContext(selection); });
    m_observers << QObject::connect(store, &EditorStore::playheadPublished, &m_context,
                                    [this](double seconds) { writePlayheadTimeContext(seconds); });
}

void AgentContextFiles::writeActiveSegmentContext(const std::optional<TimelineSelection> &selection)
{
    const std::optional<QString> workspace = m_workspace();
    EditorStore *store = m_editorStore();
    if (!workspace || !store)
        return;
    // Stays empty when nothing is selected, the selection is not a segment, or its id is no longer
    // in the store. The empty text is still scheduled, so that the previous segment does not stay
    // behind as the active one.
    QString content;
    if (selection && selection->kind == TimelineSelection::Kind::segment)
        if (const std::optional<SegmentModel> segment = store->segment(selection->id))
            content = activeSegmentContextSummary(*segment, store->assetList().assets());
    m_writer->scheduleWrite(QStringLiteral("active_segment"), content, *workspace);
}

void AgentContextFiles::writePlayheadTimeContext(double seconds)
{
    const std::optional<QString> workspace = m_workspace();
    EditorStore *store = m_editorStore();
    // Outside edit mode the write is skipped, not blanked: the last position scheduled stands.
    if (!workspace || !store || store->canvasMode() != EditorStore::CanvasMode::edit)
        return;
    m_writer->scheduleWrite(QStringLiteral("playhead_time"), number(seconds), *workspace);
}

void AgentContextFiles::writeTrackContextSnapshot()
{
    if (!isWorkspaceContextEnabled())
        return;
    const std::optional<QString> workspace = m_workspace();
    EditorStore *store = m_editorStore();
    if (!workspace || !store)
        return;
    // Built off the main thread from copies; a later call may overlap an earlier one, and the
    // writer keeps the latest text per file.
    BlockingExecutor::shared().post([tracks = store->tracks(), assets = store->assetList().assets(), workspace = *workspace,
                                     writer = m_writer] {
        // Runs on the executor and touches the captured copies alone, not `this` or the store,
        // which belong to the main thread. The shared pointer keeps the writer alive should this
        // object go first.
        const auto entries = YAMLSerialization::perTrackEntries(tracks, assets, true);
        // With no result or no tracks the writer is not called at all.
        if (!entries || entries->isEmpty())
            return;
        QList<WorkspaceContextWriterService::TrackContextEntry> files;
        for (const YAMLSerialization::PerTrackYAMLEntry &entry : *entries)
            files.append({entry.trackType, entry.trackName, entry.yaml});
        writer->writeTrackContext(files, workspace);
    });
}

} // namespace quorvel
