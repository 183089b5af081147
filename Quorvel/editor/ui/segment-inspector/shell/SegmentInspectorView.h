#pragma once

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSection.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel {

class InspectorContainer;

// The property editor of one timeline segment, made per segment id: a new selection makes a new
// inspector. It keeps a local copy of the segment's values (SegmentInspectorState), shows the
// sections of the segment's type in their fixed order, re-reads the store while it is the active
// inspector target, and sends edits to the store only as labelled transactions of
// EditorStore::perform, at once or on the next turn of the main loop.
class SegmentInspectorView : public QWidget {
    Q_OBJECT
public:
    using TestingHook = SegmentInspectorTestingHook;
    // The body of one labelled edit, given the inspector's segment id (never the segment itself:
    // the id finds the store's current copy when the edit runs).
    using TransactionBody = std::function<void(EditorTransaction &transaction, const QUuid &segmentID)>;
    using Mutation = std::function<void(EditorStore &store, const QUuid &segmentID)>;

    // Operations that sections provide and other sections or the testing hook call; empty until
    // the section that owns one installs it.
    struct SectionOperations {
        std::function<void()> applyWordsAndTimingSheetEdits;
        std::function<void()> applyPendingCaptionDraft;
        std::function<void()> presentAssetPicker;
        std::function<bool()> isAssetPickerPanelVisible;
        // The crop switch set as a click sets it.
        std::function<void(bool)> toggleCrop;
        std::function<void(const SegmentCropRect &)> commitCropRect;
        std::function<void(bool)> toggleTransition;
        std::function<void(bool)> setFeatureZoomEnabled;
        std::function<void()> commitFeatureZoom;
        // Closes the windows and panels the sections opened, and cancels their pending commits.
        std::function<void()> closeAuxiliaryWindows;
    };

    // When the inspector first appeared for this selection, and which sections it has shown.
    struct MountDiagnosticsTracker {
        QUuid mountID = QUuid::createUuid();
        Clock::TimePoint mountStartedAt;
        bool didLogInitialMountAppearance = false;
        QSet<QString> appearedSectionNames;
    };

    // Delays from which the diagnostics warn, in milliseconds.
    static constexpr double slowMountMilliseconds = 120;
    static constexpr double slowDeferredMutationMilliseconds = 120;
    static constexpr double slowSyncMilliseconds = 300;

    static inline const QString mountDiagnosticsCategory = QStringLiteral("InspectorMountDiag");
    static inline const QString freezeDiagnosticsCategory = QStringLiteral("InspectorFreezeDiag");
    static inline const QString toggleDiagnosticsCategory = QStringLiteral("ToggleDiag");

    SegmentInspectorView(EditorStore &store, const SegmentModel &segment, std::shared_ptr<TestingHook> testingHook = {},
                         SegmentInspectorSections sections = SegmentInspectorSections::standard(),
                         QWidget *parent = nullptr);
    ~SegmentInspectorView() override;

    EditorStore &store() const { return *m_store; }
    SegmentInspectorState &state() { return *m_state; }
    // The state as deferred work holds it, past the inspector's own life.
    const std::shared_ptr<SegmentInspectorState> &sharedState() const { return m_state; }
    const SegmentInspectorState &state() const { return *m_state; }
    QUuid segmentID() const { return m_state->segment.id; }
    SectionOperations &operations() { return m_operations; }
    const std::shared_ptr<TestingHook> &testingHook() const { return m_testingHook; }
    const MountDiagnosticsTracker &mountDiagnostics() const { return m_mountDiagnostics; }
    const QUuid &hookInstallationToken() const { return m_hookInstallationToken; }
    bool isAssetPickerPresentedForTesting() const { return m_isAssetPickerPresentedForTesting; }
    void setAssetPickerPresentedForTesting(bool presented) { m_isAssetPickerPresentedForTesting = presented; }

    // Tells the controls to read the state again, after it changed; a section that comes or goes
    // with the state is added or taken away.
    void stateDidChange();

    // The id is this inspector's segment, the store has that segment selected, and the pane
    // shows the Inspector tab.
    bool isActiveInspectorTarget(const QUuid &segmentID) const;
    static bool isActiveInspectorTarget(const EditorStore &store, const QUuid &segmentID);

    // One labelled, undoable edit of this segment now; false, and nothing written, when the store
    // no longer holds the segment.
    bool commit(const QString &actionLabel, const TransactionBody &body);
    // The same edit of the segment `state` is a copy of, also for an edit deferred past its
    // inspector: `view` is the inspector while it still stands, to show what a refused edit leaves.
    static bool commit(EditorStore &store, SegmentInspectorState &state, SegmentInspectorView *view,
                       const QString &actionLabel, const TransactionBody &body);
    // What a refused edit leaves in the inspector: the stored values, or what the user made (a
    // sheet's words stay to be applied once the project has synced).
    enum class WhenRefused { showStored, keepEdits };
    // One of the store's own labelled edits of this segment, through the same way in as
    // `commit`; false, and nothing written, when the store refuses it or no longer holds the
    // segment.
    bool commitStoreEdit(const std::function<void(EditorStore &, const QUuid &)> &operation,
                         WhenRefused whenRefused = WhenRefused::showStored);
    // A store mutation on the next turn of the main loop, never inside the caller, on this segment
    // whatever was selected in between. When it runs it writes nothing if the store no longer
    // holds the segment; it runs also after the inspector has gone. A delay of 120 ms or more is
    // logged.
    void deferInspectorMutation(Mutation mutation);
    // A labelled edit deferred the same way.
    void deferCommit(const QString &actionLabel, TransactionBody body);

    void applyStoreSegment(const SegmentModel &fresh);
    void syncTrimDragModeFromStore();
    // New caption word editors; the caption text and the render windows follow.
    void setCaptionWords(const QList<CaptionWordEditor> &words);
    void syncCaptionTextFromWordEditors();
    qsizetype refreshCaptionRenderGroupEditors();

    bool showsToolsSection() const;
    bool showsRetouchSection() const;
    bool shouldShowSection(InspectorSection section) const;
    QList<InspectorSection> visibleSections() const;
    // The framed row of a visible section (nothing for a hidden one).
    QWidget *sectionRow(InspectorSection section) const { return m_sectionRows.value(int(section)); }

    void recordFirstAppear();
    void recordSectionAppear(InspectorSection section);

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildSections();
    QWidget *makeSectionRow(InspectorSection section, bool withDivider);
    void syncSectionRows();
    QWidget *sectionContent(InspectorSection section, QWidget *parent);
    void updateSectionEnablement();
    void logBodyEvaluation() const;
    void handleAppear();
    void handleDisappear();
    void installTestingHook();
    void flushPendingTextEdit();
    void tearDownWindows();
    void tracksDidChange();
    void runTracksSync(Clock::TimePoint requestedAt);
    void logSlowInspectorSync(const QString &reason, Clock::TimePoint startedAt) const;
    void observedWriteDidHappen(const QString &field);
    void captionWordsDidChange();
    QString diagnosticSuffix() const;

    QPointer<EditorStore> m_store;
    std::shared_ptr<TestingHook> m_testingHook;
    SegmentInspectorSections m_sections;
    // Shared with deferred work, which reads the values current when it runs.
    std::shared_ptr<SegmentInspectorState> m_state;
    SectionOperations m_operations;
    MountDiagnosticsTracker m_mountDiagnostics;
    QUuid m_hookInstallationToken = QUuid::createUuid();
    bool m_isAssetPickerPresentedForTesting = false;
    bool m_appeared = false;
    EditorStore::CanvasMode m_observedCanvasMode = EditorStore::CanvasMode::edit;
    bool m_observedApplyingYAML = false;
    InspectorContainer *m_container = nullptr;
    QHash<int, QWidget *> m_sectionRows;
    bool m_sectionsBuilt = false;
    NotificationCenter::Token m_blurObserver = 0;
};

} // namespace quorvel
