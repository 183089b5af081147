/*
 * Shows the controls for one timeline segment and keeps them in step with the editor store. Store
 * signals lead to a comparison with the shared state, and what differs is copied in while the
 * segment is selected and its tab is in front. Edits go the other way, through commit,
 * commitStoreEdit or the deferred forms, which write to the segment by its id. Changes to the
 * state are announced through stateDidChange, which first settles which section rows exist.
 * Showing the view fills the testing hook; hiding it, or destroying it while shown, saves what is
 * pending, closes windows and gives the hook back.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorContainer.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>

namespace quorvel {

namespace {

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString selectionKey(const std::optional<TimelineSelection> &selection)
{
    return selection ? selection->identityKey() : QStringLiteral("none");
}

double millisecondsSince(Clock::TimePoint start)
{
    // Converted to a double before counting, so a gap of 1,500 microseconds reads as 1.5 and isn't
    // cut to 1.
    return std::chrono::duration<double, std::milli>(Clock::shared()->now() - start).count();
}

void writeLog(LoggingService::LogLevel level, const QString &category, const QString &message)
{
    LoggingService::write(level, category, message);
}

// The delay warning, then the mutation when its segment is still being edited.
void performDeferredInspectorMutation(const QPointer<EditorStore> &store,
                                      const std::shared_ptr<SegmentInspectorState> &state, const QUuid &segmentID,
                                      Clock::TimePoint requestedAt, const SegmentInspectorView::Mutation &mutation)
{
    // The QPointer reads null once the store is destroyed, and everything below needs a live one.
    if (!store)
        return;
    // Covers the whole wait in the event queue, from the request to the turn that runs it; the
    // time the mutation itself takes isn't part of it.
    const double delay = millisecondsSince(requestedAt);
    if (delay >= SegmentInspectorView::slowDeferredMutationMilliseconds) {
        writeLog(LoggingService::LogLevel::warn, SegmentInspectorView::freezeDiagnosticsCategory,
                 QStringLiteral("Deferred inspector mutation delayed ") + formatFixed(delay, 1)
                     + QStringLiteral("ms segment=") + InspectorFields::shortID(state->segment.id)
                     + QStringLiteral(" selected=") + selectionKey(store->selection().selectedTimelineElement())
                     + QStringLiteral(" canvasMode=") + EditorStore::canvasModeName(store->canvasMode())
                     + QStringLiteral(" isApplyingYAML=") + flagText(store->isApplyingYAML()));
    }
    // The edit is the user's even when a click on another segment or tab came in the same turn of
    // the event loop: it lands on the segment it was made for. One that has gone has nothing to edit.
    if (!store->segment(segmentID))
        return;
    // Uses the id captured at the request, not the id the shared state holds by now.
    mutation(*store, segmentID);
}

} // namespace

// The state sits in a shared pointer because a deferred mutation keeps a reference to it and may
// run after this view has gone. The testing hook may be null; each use of it checks first.
SegmentInspectorView::SegmentInspectorView(EditorStore &store, const SegmentModel &segment,
                                           std::shared_ptr<TestingHook> testingHook, SegmentInspectorSections sections,
                                           QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
    , m_testingHook(std::move(testingHook))
    , m_sections(std::move(sections))
    , m_state(std::make_shared<SegmentInspectorState>(SegmentInspectorState::make(segment, store)))
{
    // Taken before any section is built, so the first-appear time includes building the rows and
    // waiting to be shown.
    m_mountDiagnostics.mountStartedAt = Clock::shared()->now();
    // Seeded with the present values, so a later write that leaves them as they are isn't taken
    // for a change.
    m_observedCanvasMode = store.canvasMode();
    m_observedApplyingYAML = store.isApplyingYAML();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new InspectorContainer(this);
    layout->addWidget(m_container);
    // Needs the container, which parents the rows, and the state, which decides which of them are
    // shown.
    buildSections();

    connect(&store, &EditorStore::tracksPublished, this, [this] { tracksDidChange(); });
    // With this view as the context object, a queued sync is dropped if the view is destroyed
    // before its turn.
    connect(&store, &EditorStore::segmentDragModesPublished, this,
            [this] { QMetaObject::invokeMethod(this, [this] { syncTrimDragModeFromStore(); }, Qt::QueuedConnection); });
    // Handled within the signal, while the two connections above put their work off to a later
    // turn.
    connect(&store, &EditorStore::observedWrite, this, [this](const QString &field) { observedWriteDidHappen(field); });
    // The blur request takes keyboard focus from any field of this inspector.
    m_blurObserver = NotificationCenter::defaultCenter().addObserver(
        inspectorGlobalBlurRequestName,
        [this](const QString &, const QVariantMap &) {
            // isAncestorOf covers only descendants in the same window, so focus in another
            // inspector or in a separate window is left alone.
            if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
                focused->clearFocus();
        },
        this);
}

SegmentInspectorView::~SegmentInspectorView()
{
    // The confirmations' timers read this view: they end while it is whole.
    delete findChild<CaptionConfirmations *>(QString(), Qt::FindDirectChildrenOnly);
    NotificationCenter::defaultCenter().removeObserver(m_blurObserver);
    // A hide event sent from QWidget's own destructor no longer reaches the override here, so a
    // view destroyed while shown runs its disappearance now, with its members and child fields
    // still alive.
    if (m_appeared)
        handleDisappear();
}

// ---- Sections ---------------------------------------------------------------------------------

bool SegmentInspectorView::showsToolsSection() const
{
    const AssetModelType type = m_state->segment.type;
    return type == AssetModelType::video || type == AssetModelType::audio;
}

bool SegmentInspectorView::showsRetouchSection() const
{
    // Comes before the type and face checks: effects already on the segment keep the section, so
    // they can still be edited or removed when no face is known.
    if (!m_state->beautyFilterEditors.isEmpty())
        return true;
    const SegmentModel &segment = m_state->segment;
    if ((segment.type != AssetModelType::video && segment.type != AssetModelType::image) || !segment.assetKey)
        return false;
    // The first asset with the segment's key decides. An asset with no face result counts as
    // having no face, and so does a key that isn't in the list.
    for (const AssetModel &asset : m_store->assetList().assets())
        if (asset.assetKey == *segment.assetKey)
            return asset.containsFace.value_or(false);
    return false;
}

bool SegmentInspectorView::shouldShowSection(InspectorSection section) const
{
    switch (section) {
    case InspectorSection::tools: return showsToolsSection();
    case InspectorSection::beautyFilters: return showsRetouchSection();
    case InspectorSection::bulkApply: return false;
    default: return true;
    }
}

QList<InspectorSection> SegmentInspectorView::visibleSections() const
{
    // Keeps the order given for the segment's type and only leaves sections out; syncSectionRows
    // relies on this when it places a row.
    QList<InspectorSection> visible;
    for (InspectorSection section : sectionOrder(m_state->segment.type))
        if (shouldShowSection(section))
            visible.append(section);
    return visible;
}

QWidget *SegmentInspectorView::sectionContent(InspectorSection section, QWidget *parent)
{
    // Three cases fall through to the title label: no builder for the section, an empty builder,
    // and a builder that returns null. A row therefore has content in every case.
    if (const SegmentInspectorSections::Builder *builder = m_sections.builder(section); builder && *builder)
        if (QWidget *content = (*builder)(*this, parent))
            return content;
    // Not built yet: the section's title stands in for it.
    return InspectorRows::captionLabel(rawValue(section), parent);
}

QWidget *SegmentInspectorView::makeSectionRow(InspectorSection section, bool withDivider)
{
    auto *row = new QWidget(m_container->widget());
    // The row can be found by its section's raw name, the same name the appearance log uses.
    row->setObjectName(rawValue(section));
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *frame = new QWidget(row);
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    // Leading, and as tall as the frame: a top alignment would hold a section to its preferred
    // height and cut the lines its wrapping rows need in a narrow pane.
    stack->setAlignment(Qt::AlignLeft);
    switch (section) {
    case InspectorSection::header: stack->setSpacing(InspectorMetrics::headerSpacing); break;
    case InspectorSection::audio:
    case InspectorSection::video: stack->setSpacing(InspectorMetrics::mediaSectionSpacing); break;
    default: stack->setSpacing(InspectorMetrics::sectionSpacing); break;
    }
    stack->addWidget(sectionContent(section, frame));
    rowLayout->addWidget(frame);
    // The divider belongs to the row above it, so removing a row takes its divider along and
    // leaves no stray line.
    if (withDivider) {
        QFrame *divider = InspectorRows::divider(row);
        rowLayout->addSpacing(InspectorMetrics::dividerPadding);
        rowLayout->addWidget(divider);
        rowLayout->addSpacing(InspectorMetrics::dividerPadding);
    }
    // Registered under the section's number. syncSectionRows goes by this entry, not by the
    // layout, when it decides whether a row exists.
    m_sectionRows.insert(int(section), row);
    return row;
}

void SegmentInspectorView::buildSections()
{
    logBodyEvaluation();
    const QList<InspectorSection> visible = visibleSections();
    // Each row but the last gets a divider: with three visible sections, rows 0 and 1 have one and
    // row 2 has none.
    for (qsizetype index = 0; index < visible.size(); ++index)
        m_container->addRow(makeSectionRow(visible[index], index + 1 < visible.size()));
    // Set after the loop. A builder that reaches stateDidChange while the rows are being made
    // finds it false, and syncSectionRows then leaves the half-built column alone.
    m_sectionsBuilt = true;
    updateSectionEnablement();
}

// A section whose presence follows the state (retouch comes with its first effect on a clip
// without a known face and goes with its last) is added or taken away in its place; every other
// row, and what is being edited in it, stays as it is.
void SegmentInspectorView::syncSectionRows()
{
    if (!m_sectionsBuilt)
        return;
    // The full order for the type, hidden sections included; the position in it tells where a
    // missing row belongs.
    const QList<InspectorSection> &order = sectionOrder(m_state->segment.type);
    const QList<InspectorSection> visible = visibleSections();
    bool changed = false;
    // Runs from the end so that the rows after a section are settled before it is placed. With A,
    // B, C in order and only C on screen, B goes in before C, and then A before B.
    for (qsizetype index = order.size() - 1; index >= 0; --index) {
        const InspectorSection section = order[index];
        QWidget *row = sectionRow(section);
        const bool shown = visible.contains(section);
        if (row && !shown) {
            // Leaves the map at once, though the widget lives until a later turn. If the section
            // is wanted again in between, a new row is made and the old one still goes.
            m_sectionRows.remove(int(section));
            // It may be the section whose own button asked for this: it goes once that click is
            // over, and with the inspector should the inspector go first.
            row->hide();
            QMetaObject::invokeMethod(
                this, [row = QPointer<QWidget>(row)] { delete row.data(); }, Qt::QueuedConnection);
            changed = true;
        } else if (!row && shown) {
            // Before the next row already on screen; the last rows of every order are fixed ones.
            QWidget *next = nullptr;
            // Skips sections without a row and stops at the first that has one.
            for (qsizetype later = index + 1; later < order.size() && !next; ++later)
                next = sectionRow(order[later]);
            QWidget *added = makeSectionRow(section, next != nullptr);
            if (next)
                m_container->column()->insertWidget(m_container->column()->indexOf(next), added);
            else
                m_container->addRow(added);
            added->show();
            // Before the first appearance nothing is recorded here, because handleAppear goes
            // through the visible sections itself.
            if (m_appeared)
                recordSectionAppear(section);
            changed = true;
        }
    }
    // A new row starts out enabled, so outside edit mode it has to be disabled here.
    if (changed)
        updateSectionEnablement();
}

void SegmentInspectorView::updateSectionEnablement()
{
    // Only the three sections named below depend on the canvas mode; the other rows stay enabled
    // in every mode. A section without a row is skipped, which is why this runs again when rows
    // are added.
    const bool editing = m_store->canvasMode() == EditorStore::CanvasMode::edit;
    for (InspectorSection section : {InspectorSection::videoFilters, InspectorSection::beautyFilters, InspectorSection::chromaKey})
        if (QWidget *row = sectionRow(section))
            row->setEnabled(editing);
}

void SegmentInspectorView::logBodyEvaluation() const
{
    using FeatureFlags::Developer::Logging::Category;
    // Checked first because this runs on every state change, and the message would otherwise be
    // put together each time for nothing.
    if (!FeatureFlags::Developer::isDebugLoggingEnabled(Category::inspectorDiag, false))
        return;
    writeLog(LoggingService::LogLevel::debug, toggleDiagnosticsCategory,
             QStringLiteral("BODY-EVAL segment=") + InspectorFields::shortID(segmentID()) + QStringLiteral(" canvasMode=")
                 + EditorStore::canvasModeName(m_store->canvasMode()) + QStringLiteral(" transitionEnabled=")
                 + flagText(m_state->transitionEnabled) + QStringLiteral(" zoomEnabled=") + flagText(m_state->zoomEnabled)
                 + QStringLiteral(" cropEnabled=") + flagText(m_state->cropEnabled));
}

void SegmentInspectorView::stateDidChange()
{
    // The rows are settled before the signal goes out, so a listener finds a section that has just
    // been added and no longer finds one that has just been dropped.
    logBodyEvaluation();
    syncSectionRows();
    emit stateChanged();
}

// ---- Lifecycle --------------------------------------------------------------------------------

void SegmentInspectorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They don't count as an appearance, so the hook isn't filled again.
    if (!event->spontaneous())
        handleAppear();
}

void SegmentInspectorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window likewise leaves pending edits and open windows as they are. The flag
    // keeps a hide without an earlier appearance from running the teardown.
    if (!event->spontaneous() && m_appeared)
        handleDisappear();
}

void SegmentInspectorView::handleAppear()
{
    // A second show without a hide in between changes nothing.
    if (m_appeared)
        return;
    m_appeared = true;
    // Overwrites the closures and token of whichever inspector held the hook before; that one's
    // later uninstall then no longer matches.
    installTestingHook();
    recordFirstAppear();
    for (InspectorSection section : visibleSections())
        recordSectionAppear(section);
}

void SegmentInspectorView::handleDisappear()
{
    // Cleared first, so the destructor of a view that was hidden earlier doesn't run these steps
    // again.
    m_appeared = false;
    // A number being typed is committed as if the user had left the field.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // Comes after the focus is cleared, so that a field which commits on losing focus has done so
    // before the text is compared with the store.
    flushPendingTextEdit();
    // While the words and timing modal is open, the quick draft isn't applied. The operation is
    // optional and may be empty.
    if (m_state->segment.type == AssetModelType::caption && !m_state->showWordsAndTimingModal
        && m_operations.applyPendingCaptionDraft)
        m_operations.applyPendingCaptionDraft();
    tearDownWindows();
    // The token makes this harmless when another inspector has appeared meanwhile: its closures
    // stay.
    if (m_testingHook)
        m_testingHook->uninstall(m_hookInstallationToken);
}

void SegmentInspectorView::flushPendingTextEdit()
{
    if (m_state->segment.type != AssetModelType::text || !m_store)
        return;
    // The comparison is against the store, not the state's copy, which can be behind. A stored
    // segment without text falls back to the copy's text, and then to an empty string.
    const std::optional<SegmentModel> stored = m_store->segment(segmentID());
    const QString baseline = stored && stored->text ? *stored->text : m_state->segment.text.value_or(QString());
    // Equal text makes no edit, so hiding an untouched inspector adds no "Update Text" action.
    // With "Intro" stored and "Intro 2" in the state, the commit below runs; for a segment that
    // has gone, nothing is written.
    if (m_state->text == baseline || !stored)
        return;
    // Copied out because a refused commit puts the state's own text back on what is stored.
    const QString text = m_state->text;
    commit(QStringLiteral("Update Text"),
           [text](EditorTransaction &transaction, const QUuid &id) { transaction.setSegmentText(text, id); });
    // Takes over the segment only and leaves the other fields of the state alone. No change is
    // announced, as the view is on its way out.
    if (const std::optional<SegmentModel> fresh = m_store->segment(segmentID()))
        m_state->segment = *fresh;
}

void SegmentInspectorView::tearDownWindows()
{
    // Closes through the operation when there is one; the flag and the picker closure are cleared
    // in either case.
    if (m_operations.closeAuxiliaryWindows)
        m_operations.closeAuxiliaryWindows();
    m_isAssetPickerPresentedForTesting = false;
    if (m_testingHook)
        m_testingHook->triggerSelectAssetFromPicker = nullptr;
}

void SegmentInspectorView::installTestingHook()
{
    if (!m_testingHook)
        return;
    TestingHook &hook = *m_testingHook;
    hook.installationToken = m_hookInstallationToken;
    const QPointer<SegmentInspectorView> self(this);
    // Each closure acts on this inspector while it lives; after that it does nothing.
    auto withState = [self](auto body) {
        return [self, body](auto &&...arguments) {
            if (self)
                body(*self, self->state(), arguments...);
        };
    };
    // Reads the state at the time of the call, not as it was at installation. Once the inspector
    // has gone the fallback answers, such as 0.0 for the duration or an empty list for the words.
    auto reading = [self](auto fallback, auto read) {
        return [self, fallback, read] { return self ? read(self->state()) : fallback; };
    };
    using S = SegmentInspectorState;
    using V = SegmentInspectorView;
    // Sets the flag alone. Unlike triggerOpenWordsAndTimingModal, it takes no snapshot and leaves
    // the applied message as it is.
    hook.setWordsAndTimingModalPresented = withState([](V &view, S &state, bool presented) {
        state.showWordsAndTimingModal = presented;
        view.stateDidChange();
    });
    hook.triggerOpenWordsAndTimingModal = withState([](V &view, S &state) {
        // The snapshot is taken before the text sync and before the modal opens, so it holds the
        // words and render groups as they stood.
        state.wordsAndTimingModalSnapshot = CaptionWordsAndTimingSnapshot{state.captionWords, state.captionRenderGroups};
        state.syncCaptionTextFromWordEditors();
        state.wordsAndTimingAppliedMessage.reset();
        state.showWordsAndTimingModal = true;
        view.stateDidChange();
    });
    hook.triggerApplyWordsAndTimingModalEdits = withState([](V &view, S &) {
        if (view.operations().applyWordsAndTimingSheetEdits)
            view.operations().applyWordsAndTimingSheetEdits();
    });
    hook.setCaptionWords = withState([](V &view, S &, const QList<CaptionWordModel> &words) {
        view.setCaptionWords(CaptionWordEdits::makeCaptionWordEditors(words));
        // Brings the text up to date at once. setCaptionWords leaves its own sync to a later turn,
        // and it returns early when the words are unchanged.
        view.syncCaptionTextFromWordEditors();
    });
    hook.currentCaptionWords = reading(QList<CaptionWordModel>(), [](const S &state) { return state.currentCaptionWordModels(); });
    hook.currentWordsAndTimingModalPresented = reading(false, [](const S &state) { return state.showWordsAndTimingModal; });
    hook.setCurrentText = withState([](V &view, S &state, const QString &text) {
        state.text = text;
        view.stateDidChange();
    });
    hook.setCaptionQuickTextDraft = withState([](V &view, S &state, const QString &draft) {
        state.captionWordsTextDraft = draft;
        // Worked out by comparison, so a draft set back to the caption's words is no longer dirty.
        state.captionWordsTextDraftDirty = state.captionDraftDiffersFromWords();
        view.stateDidChange();
    });
    hook.currentText = reading(QString(), [](const S &state) { return state.text; });
    hook.currentAssetPath = reading(QString(), [](const S &state) { return state.assetPath; });
    hook.currentTargetStart = reading(0.0, [](const S &state) { return state.targetStart; });
    hook.currentDurationSeconds = reading(0.0, [](const S &state) { return state.durationSeconds; });
    hook.triggerAssetPickerOpen = withState([](V &view, S &) {
        if (view.operations().presentAssetPicker)
            view.operations().presentAssetPicker();
    });
    hook.currentAssetPickerPresented = [self] {
        if (!self)
            return false;
        // Two sources count as presented: the flag kept for tests, or a panel that the operation
        // reports as visible. Without that operation the flag alone decides.
        if (self->isAssetPickerPresentedForTesting())
            return true;
        return self->operations().isAssetPickerPanelVisible && self->operations().isAssetPickerPanelVisible();
    };
    // Changes the inspector's state and announces it, without calling a crop operation.
    hook.setCropEnabled = withState([](V &view, S &state, bool enabled) {
        state.cropEnabled = enabled;
        view.stateDidChange();
    });
    hook.triggerCropToggle = withState([](V &view, S &state) {
        // As a click on the switch: flipped now, the store's update on the next turn.
        if (view.operations().toggleCrop) {
            view.operations().toggleCrop(!state.cropEnabled);
            return;
        }
        // Reached only when there is no toggleCrop operation: the switch then flips in the state
        // alone.
        state.cropEnabled = !state.cropEnabled;
        view.stateDidChange();
    });
    hook.triggerCropCommit = withState([](V &view, S &, const SegmentCropRect &rect) {
        if (view.operations().commitCropRect)
            view.operations().commitCropRect(rect);
    });
    hook.currentCropEnabled = reading(false, [](const S &state) { return state.cropEnabled; });
    hook.currentCropRect = reading(SegmentCropRect::full(), [](const S &state) { return state.currentCropRect(); });
    // Has no such fallback: without its operation the transition toggle does nothing, and the same
    // goes for the zoom toggle below.
    hook.triggerTransitionToggle = withState([](V &view, S &state) {
        if (view.operations().toggleTransition)
            view.operations().toggleTransition(!state.transitionEnabled);
    });
    hook.triggerZoomToggle = withState([](V &view, S &state) {
        if (view.operations().setFeatureZoomEnabled)
            view.operations().setFeatureZoomEnabled(!state.zoomEnabled);
    });
    hook.triggerZoomCommit = withState([](V &view, S &) {
        if (view.operations().commitFeatureZoom)
            view.operations().commitFeatureZoom();
    });
    hook.currentTransitionEnabled = reading(false, [](const S &state) { return state.transitionEnabled; });
    hook.currentZoomEnabled = reading(false, [](const S &state) { return state.zoomEnabled; });
    hook.currentZoomDurationSeconds = reading(0.0, [](const S &state) { return state.zoomDurationSeconds; });
    // Zoom being on isn't enough: a segment with a duration of 0 reads as having no visible
    // controls.
    hook.currentZoomControlsVisible =
        reading(false, [](const S &state) { return state.segment.duration > 0 && state.zoomEnabled; });
    hook.currentSegmentHasTransition = reading(false, [](const S &state) { return state.segment.transition.has_value(); });
}

// ---- Diagnostics ------------------------------------------------------------------------------

QString SegmentInspectorView::diagnosticSuffix() const
{
    // Starts with the unit because callers append it directly to the elapsed number, as in "12.3"
    // followed by "ms mount=".
    return QStringLiteral("ms mount=") + InspectorFields::shortID(m_mountDiagnostics.mountID) + QStringLiteral(" segment=")
           + InspectorFields::shortID(segmentID()) + QStringLiteral(" type=") + toRaw(m_state->segment.type);
}

void SegmentInspectorView::recordFirstAppear()
{
    // Logged once in the life of the view; hiding and showing it again adds no further line.
    if (m_mountDiagnostics.didLogInitialMountAppearance)
        return;
    m_mountDiagnostics.didLogInitialMountAppearance = true;
    const double elapsed = millisecondsSince(m_mountDiagnostics.mountStartedAt);
    writeLog(elapsed >= slowMountMilliseconds ? LoggingService::LogLevel::warn : LoggingService::LogLevel::info,
             mountDiagnosticsCategory,
             QStringLiteral("Inspector first appear ") + formatFixed(elapsed, 1) + diagnosticSuffix());
}

void SegmentInspectorView::recordSectionAppear(InspectorSection section)
{
    const QString name = rawValue(section);
    // Each section is logged once per mount, even when its row goes and comes back.
    if (m_mountDiagnostics.appearedSectionNames.contains(name))
        return;
    m_mountDiagnostics.appearedSectionNames.insert(name);
    // Counted from the mount and not from the row's creation: a section added a minute later
    // reports about 60000 ms.
    const double elapsed = millisecondsSince(m_mountDiagnostics.mountStartedAt);
    writeLog(elapsed >= slowMountMilliseconds ? LoggingService::LogLevel::warn : LoggingService::LogLevel::info,
             mountDiagnosticsCategory,
             QStringLiteral("Inspector section appear ") + name + QLatin1Char(' ') + formatFixed(elapsed, 1)
                 + diagnosticSuffix());
}

void SegmentInspectorView::logSlowInspectorSync(const QString &reason, Clock::TimePoint startedAt) const
{
    const std::optional<TimelineSelection> &selection = m_store->selection().selectedTimelineElement();
    // Stays silent when the selection has moved off this segment.
    if (!selection || selection->kind != TimelineSelection::Kind::segment || selection->id != segmentID())
        return;
    const double elapsed = millisecondsSince(startedAt);
    if (elapsed < slowSyncMilliseconds)
        return;
    writeLog(LoggingService::LogLevel::warn, freezeDiagnosticsCategory,
             QStringLiteral("Slow inspector sync ") + formatFixed(elapsed, 1) + QStringLiteral("ms reason=") + reason
                 + QStringLiteral(" segment=") + InspectorFields::shortID(segmentID()) + QStringLiteral(" selected=")
                 + selectionKey(selection) + QStringLiteral(" canvasMode=")
                 + EditorStore::canvasModeName(m_store->canvasMode()) + QStringLiteral(" isApplyingYAML=")
                 + flagText(m_store->isApplyingYAML()) + QStringLiteral(" showWordsModal=")
                 + flagText(m_state->showWordsAndTimingModal));
}

// ---- Store observation ------------------------------------------------------------------------

bool SegmentInspectorView::isActiveInspectorTarget(const EditorStore &store, const QUuid &segmentID)
{
    // Both conditions matter: a selected segment whose inspector tab isn't in front is not an
    // active target.
    const std::optional<TimelineSelection> &selection = store.selection().selectedTimelineElement();
    return selection && selection->kind == TimelineSelection::Kind::segment && selection->id == segmentID
           && store.inspectorTab() == EditorStore::InspectorTab::inspector;
}

bool SegmentInspectorView::isActiveInspectorTarget(const QUuid &segmentID) const
{
    // Adds two checks to the static form: the store must still be alive, and the id must be the
    // one this inspector shows.
    return m_store && segmentID == this->segmentID() && isActiveInspectorTarget(*m_store, segmentID);
}

void SegmentInspectorView::tracksDidChange()
{
    // Taken when the signal arrives, so the slow-sync warning counts the time in the queue as well
    // as the sync.
    const Clock::TimePoint requestedAt = Clock::shared()->now();
    QMetaObject::invokeMethod(this, [this, requestedAt] { runTracksSync(requestedAt); }, Qt::QueuedConnection);
}

void SegmentInspectorView::runTracksSync(Clock::TimePoint requestedAt)
{
    const QUuid id = segmentID();
    // Checked on the later turn, because the selection or the tab may have changed since the
    // signal.
    if (!isActiveInspectorTarget(id))
        return;
    // Done before the comparison below, since the anchored captions can go without the segment
    // itself changing.
    if (m_store->captionTracks().anchoredCaptionSegments(id).isEmpty())
        m_state->shouldNukeAnchoredCaptions = false;
    const std::optional<SegmentModel> fresh = m_store->segment(id);
    // An equal segment leaves the controls untouched. After a burst of signals, the first queued
    // sync copies the change, and the others stop here unless there is something newer.
    if (!fresh || *fresh == m_state->segment)
        return;
    applyStoreSegment(*fresh);
    logSlowInspectorSync(QStringLiteral("tracks-receive"), requestedAt);
}

void SegmentInspectorView::applyStoreSegment(const SegmentModel &fresh)
{
    // The state has to be written before the announcement, because the rows and listeners read it.
    m_state->applyStoreSegment(fresh, *m_store);
    stateDidChange();
}

void SegmentInspectorView::syncTrimDragModeFromStore()
{
    if (!isActiveInspectorTarget(segmentID()))
        return;
    const EditorStore::DragMode mode = m_store->dragModes().dragMode(segmentID());
    // The signal doesn't say which segment it is about, so an unchanged mode ends here without an
    // announcement.
    if (mode == m_state->trimDragMode)
        return;
    m_state->trimDragMode = mode;
    stateDidChange();
}

void SegmentInspectorView::observedWriteDidHappen(const QString &field)
{
    if (field == QLatin1String("canvasMode")) {
        const EditorStore::CanvasMode mode = m_store->canvasMode();
        // Stores the new mode and compares the old one in a single step, so writing the same mode
        // again does nothing.
        if (std::exchange(m_observedCanvasMode, mode) == mode)
            return;
        updateSectionEnablement();
        if (mode != EditorStore::CanvasMode::edit)
            writeLog(LoggingService::LogLevel::debug, freezeDiagnosticsCategory,
                     QStringLiteral("Inspector is in non-edit canvas mode mode=") + EditorStore::canvasModeName(mode)
                         + QStringLiteral(" segment=") + InspectorFields::shortID(segmentID())
                         + QStringLiteral(" selected=") + selectionKey(m_store->selection().selectedTimelineElement())
                         + QStringLiteral(" isApplyingYAML=") + flagText(m_store->isApplyingYAML()));
    } else if (field == QLatin1String("isApplyingYAML")) {
        const bool applying = m_store->isApplyingYAML();
        // Only the change from false to true is logged. The exchange comes first in the condition,
        // so the change back to false is still recorded and the next start is noticed.
        if (std::exchange(m_observedApplyingYAML, applying) == applying || !applying)
            return;
        writeLog(LoggingService::LogLevel::debug, freezeDiagnosticsCategory,
                 QStringLiteral("Inspector observed YAML apply start segment=") + InspectorFields::shortID(segmentID())
                     + QStringLiteral(" selected=") + selectionKey(m_store->selection().selectedTimelineElement())
                     + QStringLiteral(" canvasMode=") + EditorStore::canvasModeName(m_store->canvasMode()));
    }
}

void SegmentInspectorView::setCaptionWords(const QList<CaptionWordEditor> &words)
{
    // Equal words end here, without an announcement or a queued refresh.
    if (words == m_state->captionWords)
        return;
    m_state->captionWords = words;
    // The caption's text follows its words at once: every word as typed, empty ones kept.
    QStringList texts;
    for (const CaptionWordEditor &word : words)
        texts.append(word.text);
    // An empty word leaves its separator behind: "Hello", "" and "world" give "Hello  world" with
    // two spaces.
    m_state->text = texts.join(QLatin1Char(' '));
    stateDidChange();
    // The render groups aren't rebuilt yet: that follows on a later turn, with a second
    // announcement.
    captionWordsDidChange();
}

void SegmentInspectorView::captionWordsDidChange()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Works on the words as they are when the turn comes. After several quick changes,
            // each queued run therefore sees the latest words, not those of its own request.
            syncCaptionTextFromWordEditors();
            refreshCaptionRenderGroupEditors();
            stateDidChange();
        },
        Qt::QueuedConnection);
}

void SegmentInspectorView::syncCaptionTextFromWordEditors()
{
    m_state->syncCaptionTextFromWordEditors();
}

qsizetype SegmentInspectorView::refreshCaptionRenderGroupEditors()
{
    return m_state->refreshCaptionRenderGroupEditors();
}

// ---- Commits ----------------------------------------------------------------------------------

bool SegmentInspectorView::commit(const QString &actionLabel, const TransactionBody &body)
{
    // The store is checked before it is dereferenced; a store that has gone gives false.
    return m_store && commit(*m_store, *m_state, this, actionLabel, body);
}

// The view may be null, which lets code holding only the store and the state commit. The state is
// then still put back after a refusal, but nobody is told.
bool SegmentInspectorView::commit(EditorStore &store, SegmentInspectorState &state, SegmentInspectorView *view,
                                  const QString &actionLabel, const TransactionBody &body)
{
    const QUuid id = state.segment.id;
    if (!store.segment(id))
        return false;
    // Read before the edit, so it tells how things stood when the commit was asked for. The
    // segment is looked up again afterwards because the edit may have removed it.
    const bool refused = store.isApplyingYAML();
    store.edit(actionLabel, {id}, [&](EditorTransaction &transaction) { body(transaction, id); },
               EditorStore::PlaybackOnEdit::keep);
    // A refused commit (the syncing toast says why) puts the controls back on what is stored.
    if (refused && store.segment(id)) {
        state.applyStoreSegment(*store.segment(id), store);
        if (view)
            view->stateDidChange();
    }
    // True means the segment was there to edit, not that the edit was written: a refused commit
    // returns true as well.
    return true;
}

bool SegmentInspectorView::commitStoreEdit(const std::function<void(EditorStore &, const QUuid &)> &operation,
                                           WhenRefused whenRefused)
{
    if (!m_store || !m_store->segment(segmentID()))
        return false;
    const QUuid id = segmentID();
    // Here the store's own answer tells whether the edit was written, and it is handed back to the
    // caller, unlike in commit.
    const bool written = m_store->edit(
        [&](EditorStore &store) {
            operation(store, id);
            return true;
        },
        EditorStore::PlaybackOnEdit::keep);
    // Puts the controls back only when the caller asked for that; otherwise they keep showing the
    // value that wasn't written.
    if (!written && whenRefused == WhenRefused::showStored && m_store->segment(id))
        applyStoreSegment(*m_store->segment(id));
    return written;
}

void SegmentInspectorView::deferInspectorMutation(Mutation mutation)
{
    if (!m_store)
        return;
    const Clock::TimePoint requestedAt = Clock::shared()->now();
    // Queued on the store and not on this view, so the edit still runs if the inspector is
    // destroyed first. Everything it needs is captured by value, including the segment's id at the
    // time of the request.
    QMetaObject::invokeMethod(
        m_store.data(),
        [store = m_store, state = m_state, id = segmentID(), requestedAt, mutation = std::move(mutation)] {
            performDeferredInspectorMutation(store, state, id, requestedAt, mutation);
        },
        Qt::QueuedConnection);
}

void SegmentInspectorView::deferCommit(const QString &actionLabel, TransactionBody body)
{
    deferInspectorMutation([actionLabel, body = std::move(body)](EditorStore &store, const QUuid &id) {
        // Goes straight to the store and not through commit, because the view may no longer exist
        // by now. The body is owned by the queued closure and stays valid until it has run.
        store.edit(actionLabel, {id}, [&](EditorTransaction &transaction) { body(transaction, id); },
                   EditorStore::PlaybackOnEdit::keep);
    });
}

} // namespace quorvel
