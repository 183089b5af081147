/*
 * Offers caption generation and voice cleaning for a segment and runs them as coroutines that
 * belong to the editor store instead of the widget. A press checks its preconditions, sets a busy
 * flag and a feedback line in the inspector state, and passes copies of what the run needs to
 * CaptionToolRuns. The run reports back through a QPointer to the section, whose apply methods
 * clear the flag and replace the feedback. The widgets are painted from that shared state by
 * refresh, so a method that changes the state has to call stateDidChange afterwards.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionToolsSection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFlowRow.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/captions/CaptionGeneration.h"
#include "Quorvel/editor/services/captions/ElevenLabsScribeService.h"
#include "Quorvel/editor/services/captions/VoiceCleaningService.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/CancelledError.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/SystemColors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString anchoredTooltip = QStringLiteral("Deletes existing captions made from this segment");
const QString noAnchoredTooltip = QStringLiteral("No generated captions are currently linked to this segment");

QWidget *toolSeparator(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedSize(1, 14);
    // A plain child widget does not paint its own Window colour unless this is on, and the line
    // consists of nothing but that colour.
    line->setAutoFillBackground(true);
    // The secondary colour at 35 %.
    QPalette palette = line->palette();
    const QColor secondary = InspectorRows::secondaryTextPalette(line).color(QPalette::Active, QPalette::WindowText);
    palette.setColor(QPalette::Window, SystemColors::withOpacity(secondary, 0.35));
    line->setPalette(palette);
    line->setAccessibleName(QString());
    return line;
}

QPushButton *toolButton(const QString &title, const QString &tooltip, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    hoverTooltip(button, tooltip);
    QFont font = button->font();
    font.setPixelSize(int(11));
    button->setFont(font);
    return button;
}


} // namespace

std::shared_ptr<TranscriptionServiceProtocol> captionTranscriptionService(const EditorStore &store)
{
    // The cast gives null when there is no host or it is of another type; that case and an unset
    // factory both fall through to the configured backend.
    const auto viewModel = std::dynamic_pointer_cast<ProjectViewModel>(store.project().projectHost());
    if (viewModel && viewModel->captionTranscriptionServiceFactory)
        return viewModel->captionTranscriptionServiceFactory();
    return ElevenLabsScribeService::atConfiguredBackend();
}

SegmentInspectorSections::Builder CaptionToolsSection::builder()
{
    return [](SegmentInspectorView &view, QWidget *parent) -> QWidget * { return new CaptionToolsSection(view, parent); };
}

CaptionToolsSection::CaptionToolsSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("CaptionToolsSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(InspectorRows::captionLabel(QStringLiteral("Tools"), this));
    // The tools wrap onto a second line where the pane is too narrow for all of them.
    auto *tools = new QWidget(this);
    auto *row = new InspectorFlowRow(12, 4, tools);
    const AssetModelType type = view.state().segment.type;
    // For other segment types the buttons, the check box and its tooltip stay null, while the
    // spinner and the feedback line are still made.
    if (type == AssetModelType::audio || type == AssetModelType::video) {
        row->addWidget(toolSeparator(this));
        m_addCaption = toolButton(QStringLiteral("Add Caption"), QStringLiteral("Extract captions + add segment"), this);
        connect(m_addCaption, &QPushButton::clicked, this, [this] { extractCaptions(); });
        row->addWidget(m_addCaption);
        m_deleteCurrent = new QCheckBox(QStringLiteral("Delete current"), this);
        m_deleteCurrentHelp = hoverTooltip(m_deleteCurrent, noAnchoredTooltip);
        connect(m_deleteCurrent, &QCheckBox::toggled, this, [this](bool on) {
            // Stops when the state already holds this value, so that no needless state change is
            // announced.
            if (m_view.state().shouldNukeAnchoredCaptions == on)
                return;
            m_view.state().shouldNukeAnchoredCaptions = on;
            m_view.stateDidChange();
        });
        row->addWidget(m_deleteCurrent);
        row->addWidget(toolSeparator(this));
        m_cleanVoice = toolButton(QStringLiteral("Clean Voice"), QStringLiteral("Clean + enhance voice in audio"), this);
        connect(m_cleanVoice, &QPushButton::clicked, this, [this] { cleanVoice(); });
        row->addWidget(m_cleanVoice);
        row->addWidget(toolSeparator(this));
    }
    // The small indeterminate spinner the inspector's other runs show.
    m_spinner = new SpinnerView(16, QColor(195, 198, 220), this);
    row->addWidget(m_spinner);
    column->addWidget(tools);
    m_feedback = new QLabel(this);
    m_feedback->setTextFormat(Qt::PlainText);
    m_feedback->setObjectName(QStringLiteral("toolFeedback"));
    QFont font = m_feedback->font();
    font.setPixelSize(int(10));
    m_feedback->setFont(font);
    m_feedback->setWordWrap(true);
    column->addWidget(m_feedback);
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    // The anchored captions are counted again whenever the timeline changes.
    connect(&view.store(), &EditorStore::tracksPublished, this, [this] { refresh(); });
    refresh();
}

// One answer for three kinds of run. An image-to-video conversion counts too, although it is not
// started from this section, so it also blocks both tools and shows the spinner.
bool CaptionToolsSection::isToolBusy() const
{
    const SegmentInspectorState &state = m_view.state();
    return state.isTranscribing || state.isCleaningVoice || state.isConvertingImageToVideo;
}

// Derives every changeable part of the section from the state and the store. It keeps nothing of
// its own, so it can run at any time and any number of times.
void CaptionToolsSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool busy = isToolBusy();
    // Stands for the whole group: the constructor makes the buttons, the check box and its tooltip
    // together or not at all, so one null check covers them.
    if (m_addCaption) {
        const bool hasAnchored = !m_view.store().captionTracks().anchoredCaptionSegments(m_view.segmentID()).isEmpty();
        m_addCaption->setEnabled(!busy);
        m_cleanVoice->setEnabled(!busy);
        m_deleteCurrent->setEnabled(!busy && hasAnchored);
        m_deleteCurrentHelp->setText(hasAnchored ? anchoredTooltip : noAnchoredTooltip);
        // setChecked emits toggled when the value changes; blocked, a value read from the state
        // does not come back as a user's choice.
        const QSignalBlocker blocker(m_deleteCurrent);
        m_deleteCurrent->setChecked(state.shouldNukeAnchoredCaptions);
    }
    m_spinner->setVisible(busy);
    m_feedback->setVisible(state.toolFeedbackMessage.has_value());
    m_feedback->setText(state.toolFeedbackMessage.value_or(QString()));
    // Starts from the secondary palette on each pass, so the red of an earlier error does not
    // linger once the message is no longer an error.
    QPalette palette = InspectorRows::secondaryTextPalette(m_feedback);
    if (state.toolFeedbackIsError)
        palette.setColor(QPalette::WindowText, SystemColors::red());
    m_feedback->setPalette(palette);
}

// Writes to the state only. The caller follows with stateDidChange, which lets it change several
// fields and announce them once.
void CaptionToolsSection::setFeedback(const QString &text, bool isError)
{
    SegmentInspectorState &state = m_view.state();
    state.toolFeedbackMessage = text;
    state.toolFeedbackIsError = isError;
}

// Looks the asset up by key at the time of the call and returns a copy. The result is empty both
// when the segment has no asset key and when the list has no asset with that key.
std::optional<AssetModel> CaptionToolsSection::segmentAsset() const
{
    const std::optional<QUuid> &key = m_view.state().segment.assetKey;
    if (!key)
        return std::nullopt;
    for (const AssetModel &asset : m_view.store().assetList().assets())
        if (asset.assetKey == *key)
            return asset;
    return std::nullopt;
}

void CaptionToolsSection::extractCaptions()
{
    // One tool at a time per inspector: a press while another runs does nothing.
    if (isToolBusy())
        return;
    SegmentInspectorState &state = m_view.state();
    const std::optional<AssetModel> asset = segmentAsset();
    const QUuid id = m_view.segmentID();
    if (!asset) {
        setFeedback(QStringLiteral("Asset not found"), true);
    } else if (!CaptionGeneration::isCaptionableSegmentType(state.segment.type)) {
        setFeedback(QStringLiteral("Only audio and video segments can have captions"), true);
    } else {
        // Set before the run starts, so that a second press is turned away by isToolBusy. It is
        // cleared by applyCaptionGenerationOutcome, which the early failures below go through as
        // well.
        state.isTranscribing = true;
        setFeedback(QStringLiteral("Generating captions..."), false);
        // The segment is read from the store again, and the run works on this copy, not on the one
        // in the inspector state. Either may be missing or of the wrong type, hence the second
        // pair of checks.
        const std::optional<SegmentModel> stored = m_view.store().segment(id);
        std::optional<QString> failure;
        if (!stored)
            failure = CaptionGenerationError::segmentNotFound().description();
        else if (!CaptionGeneration::isCaptionableSegmentType(stored->type))
            failure = CaptionGenerationError::invalidSegmentType().description();
        // Queued, so that the failure is applied after this method has announced the "Generating
        // captions..." state below; a direct call would be finished before that. With this section
        // as context, the call is dropped if the section is destroyed first.
        if (failure) {
            QMetaObject::invokeMethod(
                this, [this, failure, id] { applyCaptionGenerationOutcome(failure, id); }, Qt::QueuedConnection);
        } else {
            // The "Delete current" choice is passed by value, so switching the check box later
            // does not affect a run already started.
            CaptionToolRuns::of(m_view.store())
                .generateCaption(*stored, asset->fileURL, captionTranscriptionService(m_view.store()),
                                 state.shouldNukeAnchoredCaptions, QPointer<CaptionToolsSection>(this));
        }
    }
    m_view.stateDidChange();
}

// An empty failure means success. If the inspector has moved to another segment, neither the flag
// nor the feedback is touched, so one segment's result is not shown under another.
void CaptionToolsSection::applyCaptionGenerationOutcome(const std::optional<QString> &failure, const QUuid &segmentID)
{
    if (!m_view.isActiveInspectorTarget(segmentID))
        return;
    m_view.state().isTranscribing = false;
    setFeedback(failure.value_or(QStringLiteral("Caption added to timeline")), failure.has_value());
    m_view.stateDidChange();
}

void CaptionToolsSection::cleanVoice()
{
    if (isToolBusy())
        return;
    // Held as a shared pointer from here on, because the run takes a copy that keeps the view
    // model, and with it the backend service, alive until it ends.
    const std::shared_ptr<ProjectViewModel> viewModel =
        std::dynamic_pointer_cast<ProjectViewModel>(m_view.store().project().projectHost());
    const std::optional<AssetModel> asset = segmentAsset();
    // The project is checked before the asset, so when both are missing the message is "Project
    // not loaded". A run is started only with both present, which runVoiceCleaning relies on.
    if (!viewModel || !viewModel->backendAPIService()) {
        setFeedback(QStringLiteral("Project not loaded"), true);
    } else if (!asset) {
        setFeedback(QStringLiteral("Asset not found"), true);
    } else {
        m_view.state().isCleaningVoice = true;
        setFeedback(QStringLiteral("Cleaning voice..."), false);
        CaptionToolRuns::of(m_view.store()).cleanVoice(*asset, m_view.segmentID(), viewModel, QPointer<CaptionToolsSection>(this));
    }
    m_view.stateDidChange();
}

// Replaces the feedback text and leaves isCleaningVoice set, so the section stays busy between
// progress messages.
void CaptionToolsSection::showVoiceCleaningProgress(const QString &text, const QUuid &segmentID)
{
    if (!m_view.isActiveInspectorTarget(segmentID))
        return;
    setFeedback(text, false);
    m_view.stateDidChange();
}

void CaptionToolsSection::applyVoiceCleaningOutcome(const std::optional<QString> &failure, const QUuid &segmentID)
{
    if (!m_view.isActiveInspectorTarget(segmentID))
        return;
    setFeedback(failure.value_or(QStringLiteral("Voice cleaned successfully")), failure.has_value());
    m_view.state().isCleaningVoice = false;
    m_view.stateDidChange();
}

// ---- Runs -------------------------------------------------------------------------------------

CaptionToolRuns::CaptionToolRuns(EditorStore &store)
    : QObject(&store)
    , m_store(store)
{
    setObjectName(QStringLiteral("CaptionToolRuns"));
}

// Gives each store one run object, made on first use. The constructor makes the store its parent,
// which both hands over ownership and lets the next call find it here; the search is by type among
// direct children only.
CaptionToolRuns &CaptionToolRuns::of(EditorStore &store)
{
    if (auto *existing = store.findChild<CaptionToolRuns *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CaptionToolRuns(store);
}

void CaptionToolRuns::generateCaption(SegmentModel segment, QUrl sourceURL,
                                      std::shared_ptr<TranscriptionServiceProtocol> service, bool replaceAnchoredCaptions,
                                      QPointer<CaptionToolsSection> inspector)
{
    // Captures the arguments by value, since the caller's own variables are gone long before the
    // transcription ends.
    m_tasks.start([=, this] { return runGeneration(segment, sourceURL, service, replaceAnchoredCaptions, inspector); });
}

// The parameters are taken by value on purpose: they are copied into the coroutine frame and stay
// valid across co_await, where references to the caller's objects could dangle.
QCoro::Task<> CaptionToolRuns::runGeneration(SegmentModel segment, QUrl sourceURL,
                                             std::shared_ptr<TranscriptionServiceProtocol> service,
                                             bool replaceAnchoredCaptions, QPointer<CaptionToolsSection> inspector)
{
    // Lives in the coroutine frame, so it is released on every way out: normal end, early
    // co_return or exception.
    const InspectorSectionSupport::RunCount counted(m_running);
    std::optional<QString> failure;
    try {
        // The token stops the transcription; the wait itself ends at once, even while a
        // network reply the transcription waits on is still being aborted.
        auto generation = unlessCancelled(CaptionGeneration::generateCaptionSegment(segment, sourceURL, service, m_tasks.token()),
                                          m_tasks.token());
        const SegmentModel caption = co_await std::move(generation);
        // A cancellation can arrive when the caption is already there. Checking between the wait
        // and the edit keeps a cancelled run from changing the timeline.
        if (m_tasks.token().isCancelled())
            co_return;
        // Through the one way in for edits: while the project syncs the caption is refused, and
        // the line says so instead of reporting it added. A clip deleted meanwhile still gets its
        // caption, which the store places by the caption's own track name and logs the missing
        // anchor (one undo takes the caption away again).
        const bool added = m_store.edit(
            [&](EditorStore &store) {
                if (replaceAnchoredCaptions)
                    store.captionTracks().replaceAnchoredCaptions(caption, 1);
                else
                    store.captionTracks().addCaptionSegment(caption, 1);
                return true;
            },
            EditorStore::PlaybackOnEdit::keep);
        if (!added)
            failure = TimelineToasts::syncingMessage;
    } catch (const CancelledError &) {
        // Caught ahead of the general handler and passed on, so that a cancellation does not end
        // up as failure text in the inspector.
        throw;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // The section may have been destroyed during the wait, so the pointer is checked before
    // posting and again on delivery. Whether or not it still exists, the caption is already in the
    // store by then if the edit went through.
    if (inspector)
        QMetaObject::invokeMethod(
            inspector.data(),
            [inspector, failure, id = segment.id] {
                if (inspector)
                    inspector->applyCaptionGenerationOutcome(failure, id);
            },
            Qt::QueuedConnection);
}

void CaptionToolRuns::cleanVoice(AssetModel asset, QUuid segmentID, std::shared_ptr<ProjectViewModel> viewModel,
                                 QPointer<CaptionToolsSection> inspector)
{
    m_tasks.start([=, this] { return runVoiceCleaning(asset, segmentID, viewModel, inspector); });
}

QCoro::Task<> CaptionToolRuns::runVoiceCleaning(AssetModel asset, QUuid segmentID,
                                                std::shared_ptr<ProjectViewModel> viewModel,
                                                QPointer<CaptionToolsSection> inspector)
{
    const InspectorSectionSupport::RunCount counted(m_running);
    std::optional<QString> failure;
    // The service must be present here, as it is dereferenced just below;
    // CaptionToolsSection::cleanVoice starts a run only after finding one.
    BackendAPIService *api = viewModel->backendAPIService();
    // The view model owns its backend service; the run holds both for its length.
    const std::shared_ptr<BackendAPIService> backend(viewModel, api);
    VoiceCleaningService service(backend, api->serverBaseURL(), api->authTokenProvider);
    try {
        // The progress callback holds the section weakly: messages that arrive after it is gone
        // are dropped while the cleaning goes on.
        auto cleaning = service.cleanVoice(asset, segmentID, viewModel, QPointer<EditorStore>(&m_store),
                                           [inspector, segmentID](const QString &text) {
                                               if (inspector)
                                                   inspector->showVoiceCleaningProgress(text, segmentID);
                                           });
        co_await std::move(cleaning);
        // Ends without an outcome, unlike a failure, which goes on to the report below.
        if (m_tasks.token().isCancelled())
            co_return;
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Called directly, not queued as after a caption generation; the outcome itself checks that
    // the segment is still the active one.
    if (inspector)
        inspector->applyVoiceCleaningOutcome(failure, segmentID);
}

} // namespace quorvel
