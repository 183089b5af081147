/*
 * Takes lists of segments through captioning or voice cleaning, one awaited step after another,
 * and sums each run up in one feedback line. A start method hands a coroutine to the task scope;
 * the coroutine finds each segment's asset in the store, awaits the service, and either counts a
 * success or collects an error text. A failed segment does not stop the loop, while CancelledError
 * leaves it and skips the final report. The inspector is held through a QPointer that is tested
 * before each use, so a run carries on without it.
 */
#include "Quorvel/editor/ui/inspector/TrackToolRuns.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/captions/CaptionGeneration.h"
#include "Quorvel/editor/services/captions/VoiceCleaningService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"
#include "platform/foundation/CancelledError.h"
#include "shared/config/ErrorText.h"

namespace quorvel {

namespace {

// Counts a run for as long as its frame lives.
struct TrackRunCount {
    explicit TrackRunCount(int &count)
        : count(count)
    {
        ++count;
    }
    // Runs on every way out of the coroutine, a rethrown CancelledError or a destroyed suspended
    // frame included. The class declares m_tasks after m_running, so the scope is destroyed first
    // and the counter still exists for frames that end with it.
    ~TrackRunCount() { --count; }
    int &count;
};

QString canonicalID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Returns a copy, so the caller can keep the asset across a co_await while the store's list
// changes. The first asset with the key wins; a segment without a key gives nullopt just as an
// unknown key does.
std::optional<AssetModel> assetOf(const EditorStore &store, const SegmentModel &segment)
{
    if (!segment.assetKey)
        return std::nullopt;
    for (const AssetModel &asset : store.assetList().assets())
        if (asset.assetKey == *segment.assetKey)
            return asset;
    return std::nullopt;
}

bool isAudioOrVideo(AssetModelType type)
{
    return type == AssetModelType::audio || type == AssetModelType::video;
}

// One cleaning that holds its service for as long as it runs, so that a run that stops awaiting
// it (its run list went) leaves it to end on its own.
QCoro::Task<> cleanVoiceHoldingService(std::shared_ptr<VoiceCleaningService> service, AssetModel asset, QUuid segmentID,
                                       std::shared_ptr<ProjectViewModel> project, QPointer<EditorStore> store,
                                       VoiceCleaningService::ProgressHandler progress)
{
    // The service pointer is a by-value parameter and is not moved on, so this frame keeps the
    // service alive until the await below is over.
    QCoro::Task<> cleaning =
        service->cleanVoice(std::move(asset), segmentID, std::move(project), std::move(store), std::move(progress));
    co_await std::move(cleaning);
}

} // namespace

TrackToolRuns::TrackToolRuns(EditorStore &store)
    : QObject(&store)
    , m_store(store)
{
    setObjectName(QStringLiteral("TrackToolRuns"));
}

TrackToolRuns &TrackToolRuns::of(EditorStore &store)
{
    // The first call for a store creates the object and later calls find it again among the
    // store's direct children, so runningCount() covers the runs of both kinds. The store owns the
    // object; callers must not delete it.
    if (auto *existing = store.findChild<TrackToolRuns *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new TrackToolRuns(store);
}

// nullopt for removedTotal leaves the removal sentence out, while 0 still prints "Removed 0
// anchored caption(s).". With 3 successes out of 5 and 2 errors the text is "Captions added for
// 3/5 segment(s). 2 failed."; a run over no segments has no errors and reports 0 added.
QString TrackToolRuns::captionOutcome(int successCount, int total, const QStringList &errors,
                                      const std::optional<int> &removedTotal)
{
    const QString suffix =
        removedTotal ? QStringLiteral(" Removed %1 anchored caption(s).").arg(*removedTotal) : QString();
    if (errors.isEmpty())
        return QStringLiteral("Captions added for %1 segment(s).").arg(successCount) + suffix;
    if (successCount > 0)
        return QStringLiteral("Captions added for %1/%2 segment(s). %3 failed.").arg(successCount).arg(total).arg(errors.size())
               + suffix;
    // errors cannot be empty here, as that case returned above, so first() is valid.
    return QStringLiteral("Failed to add captions. First error: ") + errors.first() + QLatin1Char('.') + suffix;
}

QString TrackToolRuns::voiceOutcome(int successCount, int total, const QStringList &errors)
{
    if (errors.isEmpty())
        return QStringLiteral("Voice cleaned for %1 segment(s).").arg(successCount);
    if (successCount > 0)
        return QStringLiteral("Voice cleaned for %1/%2 segment(s). %3 failed.").arg(successCount).arg(total).arg(errors.size());
    return QStringLiteral("Failed to clean voice. First error: ") + errors.first();
}

void TrackToolRuns::startCaptions(CaptionRun run, QPointer<TrackRowInspectorView> inspector)
{
    // The lambda is mutable so that its captured run can be moved out. The coroutine takes its
    // arguments by value, so they live in its own frame and not in the lambda.
    m_tasks.start([this, run = std::move(run), inspector]() mutable { return runCaptions(std::move(run), inspector); });
}

QCoro::Task<> TrackToolRuns::runCaptions(CaptionRun run, QPointer<TrackRowInspectorView> inspector)
{
    const TrackRunCount counted(m_running);
    const int total = int(run.segments.size());
    int successCount = 0;
    int removedTotal = 0;
    QStringList errors;
    // "Delete current" is read at each segment while the inspector lives, else kept as it was.
    bool replacing = run.replaceAnchoredCaptions;
    // Capturing by reference is enough here: inspector is a parameter stored in the coroutine
    // frame, which outlives this lambda, and the QPointer turns null when the widget goes.
    auto progress = [&inspector](const QString &text) {
        if (inspector)
            inspector->showToolsProgress(text);
    };
    for (int i = 1; i <= total; ++i) {
        const SegmentModel &segment = run.segments[i - 1];
        progress(QStringLiteral("Generating captions (%1/%2)...").arg(i).arg(total));
        if (!isAudioOrVideo(segment.type)) {
            errors.append(QStringLiteral("Segment %1 is not audio/video").arg(canonicalID(segment.id)));
            continue;
        }
        // Looked up when the segment's turn comes, so changes made to the asset list during
        // earlier awaits are seen.
        const std::optional<AssetModel> asset = assetOf(m_store, segment);
        if (!asset) {
            errors.append(QStringLiteral("Asset not found for segment %1").arg(canonicalID(segment.id)));
            continue;
        }
        // Read before the await as well as after it: if the inspector goes away while the caption
        // is being made, this is the value that still counts.
        if (inspector)
            replacing = inspector->shouldNukeAnchoredCaptions();
        // The segment in the run is the copy from its start; the store's present one supplies the
        // type check and the input for the generation.
        const std::optional<SegmentModel> current = m_store.segment(segment.id);
        if (!current) {
            errors.append(CaptionGenerationError::segmentNotFound().description());
            continue;
        }
        if (!CaptionGeneration::isCaptionableSegmentType(current->type)) {
            errors.append(CaptionGenerationError::invalidSegmentType().description());
            continue;
        }
        try {
            // The wait ends with the run list: the generation holds only its own copies and the
            // service, and may go on to its end unawaited.
            auto generation = unlessCancelled(
                CaptionGeneration::generateCaptionSegment(*current, asset->fileURL, run.service, m_tasks.token()),
                m_tasks.token());
            const SegmentModel caption = co_await std::move(generation);
            // The segment may have been deleted during the await. Its finished caption is then
            // dropped and counted as an error.
            if (!m_store.segment(segment.id)) {
                errors.append(CaptionGenerationError::segmentNotFound().description());
                continue;
            }
            if (inspector)
                replacing = inspector->shouldNukeAnchoredCaptions();
            if (replacing) {
                // The earlier captions give way only now that the new one exists.
                const int removed = int(m_store.captionTracks().anchoredCaptionSegments(segment.id).size());
                // The old captions are counted before this call, since it changes the very set
                // being counted. If it throws, neither removedTotal nor successCount has moved.
                m_store.captionTracks().replaceAnchoredCaptions(caption, run.captionTrackIndex);
                removedTotal += removed;
                if (removed > 0)
                    progress(QStringLiteral("Removed %1 anchored caption(s) so far. Generating captions (%2/%3)...")
                                 .arg(removedTotal)
                                 .arg(i)
                                 .arg(total));
            } else {
                m_store.captionTracks().addCaptionSegment(caption, run.captionTrackIndex);
            }
            // Each segment that is finished with adds either one success or one error, so at the
            // end the two add up to total.
            ++successCount;
        } catch (const CancelledError &) {
            // Cancellation has to pass through, or it would be listed as a segment's error and the
            // loop would go on to the next one.
            throw;
        } catch (const std::exception &error) {
            errors.append(errorText(error));
        }
    }
    if (inspector)
        replacing = inspector->shouldNukeAnchoredCaptions();
    // The last known setting decides whether removals are mentioned, whatever it was for single
    // segments.
    const QString outcome = captionOutcome(successCount, total, errors, replacing ? std::optional(removedTotal) : std::nullopt);
    // One failed segment is enough for the error flag: 4 of 5 done is still reported as an error.
    if (inspector)
        inspector->finishCaptionRun(outcome, !errors.isEmpty());
}

void TrackToolRuns::startVoiceCleaning(VoiceRun run, QPointer<TrackRowInspectorView> inspector)
{
    m_tasks.start([this, run = std::move(run), inspector]() mutable { return runVoiceCleaning(std::move(run), inspector); });
}

QCoro::Task<> TrackToolRuns::runVoiceCleaning(VoiceRun run, QPointer<TrackRowInspectorView> inspector)
{
    const TrackRunCount counted(m_running);
    const int total = int(run.segments.size());
    int successCount = 0;
    QStringList errors;
    // run.viewModel and its backend service must both be set when a run starts, as they are
    // dereferenced here without a test.
    BackendAPIService *api = run.viewModel->backendAPIService();
    // The view model owns its backend service; the run holds both for its length.
    const std::shared_ptr<BackendAPIService> backend(run.viewModel, api);
    // One service serves all segments of the run, with the base URL and token provider as they
    // were at its start.
    const auto service = std::make_shared<VoiceCleaningService>(backend, api->serverBaseURL(), api->authTokenProvider);
    for (int i = 1; i <= total; ++i) {
        const SegmentModel &segment = run.segments[i - 1];
        const QString prefix = QStringLiteral("Cleaning voice (%1/%2)").arg(i).arg(total);
        if (inspector)
            inspector->showToolsProgress(prefix + QStringLiteral("..."));
        const std::optional<AssetModel> asset = assetOf(m_store, segment);
        if (!asset) {
            // The first eight characters of the ID are the group before its first hyphen.
            errors.append(QStringLiteral("Asset not found for segment %1").arg(canonicalID(segment.id).left(8)));
            continue;
        }
        try {
            // The progress callback captures by value because the cleaning can go on after this
            // frame has ended.
            auto cleaning = unlessCancelled(
                cleanVoiceHoldingService(service, *asset, segment.id, run.viewModel, QPointer<EditorStore>(&m_store),
                                         [inspector, prefix](const QString &status) {
                                             if (inspector)
                                                 inspector->showToolsProgress(prefix + QStringLiteral(": ") + status);
                                         }),
                m_tasks.token());
            co_await std::move(cleaning);
            ++successCount;
        } catch (const CancelledError &) {
            throw;
        } catch (const std::exception &error) {
            errors.append(errorText(error));
        }
    }
    if (inspector)
        inspector->finishVoiceCleaningRun(voiceOutcome(successCount, total, errors), !errors.isEmpty());
}

} // namespace quorvel
