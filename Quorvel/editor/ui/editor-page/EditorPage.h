#pragma once

#include "Quorvel/editor/store/state/AudioRecordingTypes.h"
#include "Quorvel/editor/ui/editor-page/EditorChatColumnHost.h"
#include "Quorvel/editor/ui/editor-page/EditorChatColumnPlacement.h"
#include "Quorvel/editor/ui/editor-page/EditorPageHelpTips.h"
#include "Quorvel/editor/ui/editor-page/TimelineArrowKeyHoldController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QMessageBox;

namespace quorvel {

class AudioRecorderService;
class AuthManager;
class CanvasView;
class ChatStore;
class ColumnSeamProbeOverlay;
class EditorCornerNotification;
class EditorPageSheets;
class EditorPageToast;
class EditorRecordingFlow;
class EditorKeyMonitor;
class EditorLocalAPI;
class EditorSignInProviders;
class EditorPlayheadOverlay;
class HoverTooltipLayer;
class EditorRenderingOverlay;
class EditorStore;
class EditorTransportBar;
class InspectorPaneView;
class ProjectPickerHost;
class ProjectSheetsModel;
class ProjectViewModel;
class ProjectViewModelToolbarModel;
class ResizableDivider;
class SegmentInspectorTestingHook;
class TerminalFocusCoordinator;
class TerminalTabStore;
class TimelineHost;
class MultisourcePlaybackController;
class TimelineLaneView;
class TimelineRuler;
class TopScreenToolbar;
struct Project;
struct TrackRowInspectorTestingHook;
namespace editor {
class TerminalInstanceManager;
}

// The whole screen of the standalone editor: the toolbar across the top, the chat column (or the
// terminal tabs, EditorChatColumnPlacement) at the leading edge from 1400 points wide, and the workspace of inspector,
// canvas, divider and timeline (transport bar, ruler, lanes and playhead). It keeps the editor
// store in step with the open project, handles the timeline's keys through an application-wide
// key filter while it is shown, and routes to the objects that present its toast
// (EditorPageToast), its sheets and alerts (EditorPageSheets) and the recording's modal and
// countdown (EditorRecordingFlow). It owns no editing logic: edits go through the store and the
// timeline host it makes around the store.
//
// Nothing at the application's start-up makes it: its tests and the in-app harness do.
class EditorPage : public QWidget {
    Q_OBJECT
public:
    // Read-outs for the in-app test harness, filled while the page is shown.
    class TestingHook {
    public:
        std::function<bool()> currentToastVisible;
        std::function<QString()> currentToastMessage;
        std::shared_ptr<SegmentInspectorTestingHook> segmentInspector;
        std::shared_ptr<TrackRowInspectorTestingHook> trackRowInspector;
        std::function<bool()> currentCanUndo;
        std::function<bool()> currentCanRedo;
        std::function<QString()> currentProjectDisplayName;
        // Empties the closures and the two inspector hooks.
        void reset();
    };

    // What the editor's host provides besides the stores. The project view model is required.
    struct Dependencies {
        std::shared_ptr<ProjectViewModel> projectViewModel;
        AuthManager *authManager = nullptr;           // the user badge and the picker's sign-in
        ProjectSheetsModel *sheetsModel = nullptr;    // the save, new and copy sheets; none without it
        ProjectPickerHost *pickerHost = nullptr;      // the project picker; none without it
        // The chat column's content; the editor's chat column when empty.
        EditorChatColumnHost::ColumnFactory chatColumn;
        // Makes the canvas's player; the default player, with the system's sound, when empty.
        std::function<std::shared_ptr<MultisourcePlaybackController>()> playbackController;
        // Asks for the microphone; the system's permission when empty.
        std::function<QCoro::Task<bool>()> microphonePermission;
        // The store's microphone recorder, when the store has none yet; the system's when empty.
        std::function<std::shared_ptr<AudioRecorderService>()> audioRecorder;
    };

    static inline const QString newProjectNotification = QStringLiteral("Quorvel.MenuBar.NewProject.Editor");
    static inline const QString openProjectNotification = QStringLiteral("Quorvel.MenuBar.OpenProject.Editor");
    static inline const QString saveProjectNotification = QStringLiteral("Quorvel.MenuBar.SaveProject.Editor");
    static inline const QString toastNotification = QStringLiteral("Quorvel.App.ToastMessage.Editor");
    static inline const QString synchronizingMessage = QStringLiteral("Synchronizing timeline...");
    // The user default behind the chat column's toggle; shown until the user collapses it.
    static inline const QString chatColumnExpandedKey = EditorChatColumnPlacement::expandedKey;

    static constexpr int toolbarVerticalPadding = 8;
    static constexpr int toolbarHorizontalPadding = 16;

    EditorPage(EditorStore &store, ChatStore &chatStore, TerminalTabStore &terminalTabStore,
               editor::TerminalInstanceManager *terminalInstanceManager, std::shared_ptr<TestingHook> testingHook,
               QSizeF draftSize, Dependencies dependencies, QWidget *parent = nullptr);
    ~EditorPage() override;

    EditorStore &store() const { return m_store; }
    TimelineHost &timelineCoordinator() const { return *m_timelineCoordinator; }

    // ---- Presentation ---------------------------------------------------------------------------
    // The units the page routes to: its toast, its sheets and alerts (the rendering overlay and
    // the render error among them) and the recording's modal and countdown.
    EditorPageToast &toast() const { return *m_toast; }
    EditorPageSheets &sheets() const { return *m_sheets; }
    EditorRecordingFlow &recordingFlow() const { return *m_recording; }
    QString navigationTitleText() const;

    // ---- Store synchronisation -------------------------------------------------------------------
    // "nil", or the project's id in upper case, "|" and its draft's modification time in seconds.
    QString projectSyncKey() const;
    void syncStoreFromProject(const std::optional<Project> &project);
    struct SyncSignature {
        QUuid id;
        QDateTime modifiedAt;
        bool operator==(const SyncSignature &) const = default;
    };
    const std::optional<SyncSignature> &lastSyncedProjectSignature() const { return m_lastSyncedProjectSignature; }

    // ---- Actions ---------------------------------------------------------------------------------
    // Whether a text view or a terminal took the copy or paste.
    enum class EditingAction { copy, paste };
    bool routeEditingAction(EditingAction action);
    void copyHandler();
    void pasteHandler();
    // Whether a selected segment was handled.
    bool toggleRetimeMode();

    // ---- Keys ------------------------------------------------------------------------------------
    // Whether the key window's focus is an editable text input, a terminal or inside a dialog.
    static bool isEditingText();
    // The key filter's handler: true consumes the event, false lets it through untouched.
    bool handleKeyEvent(QKeyEvent *event);
    bool hasKeyMonitor() const;
    const TimelineArrowKeyHoldController &arrowKeyHoldController() const { return m_arrowKeyHoldController; }

    // ---- Layout ----------------------------------------------------------------------------------
    bool windowWideEnoughForChat() const { return m_windowWideEnoughForChat; }
    // The leading column: the chat column or the terminal tabs, and whether it is expanded.
    EditorChatColumnPlacement &chatColumn() const { return *m_chatColumn; }
    void setChatColumnExpanded(bool expanded);
    bool usesStackedLayout() const;
    // Where each region lies, in the page's coordinates, after the last layout pass.
    struct Regions {
        QRect toolbar;
        QRect mainArea;
        QRect chatColumn; // empty when hidden
        QRect inspector;
        QRect canvas;
        QRect divider;
        QRect timelineArea;
        QRect transportBar;
        QRect ruler;
        QRect lanes;
        QRect seamProbe; // empty in the stacked layout
        QRect helpTipBanner; // empty while the widen-window tip is not shown
    };
    Regions regions() const;
    double timelineHeight() const { return m_timelineHeight; }
    double columnTimelineHeight() const { return m_columnTimelineHeight; }
    void setTimelineHeight(double height);

    TopScreenToolbar *toolbar() const { return m_toolbar; }
    EditorTransportBar *transportBar() const { return m_transportBar; }
    EditorPlayheadOverlay *playheadOverlay() const { return m_playheadOverlay; }
    CanvasView *canvas() const { return m_canvas; }
    InspectorPaneView *inspector() const { return m_inspector; }
    ColumnSeamProbeOverlay *seamProbe() const { return m_seamProbe; }
    EditorCornerNotification *cornerNotification() const { return m_cornerNotification; }
    TimelineLaneView *lanes() const { return m_lanes; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startLocalAPI();
    void buildContent();
    void appear();
    void disappear();
    void bindProjectViewModel();
    void observeStore();
    void observeNotifications();
    void scheduleProjectSync();
    void isApplyingYAMLChanged(bool applying);
    void placeCornerNotification();
    void layoutRegions();
    void updateTimelineRegions(const QRect &area);
    QWidget *makeToolbarSheet(int sheet, QWidget *parent);
    // The help tips' rule parameters follow what the user has done.
    void followHelpTipState();

    EditorStore &m_store;
    ChatStore &m_chatStore;
    TerminalTabStore &m_terminalTabStore;
    editor::TerminalInstanceManager *m_terminalInstanceManager;
    std::shared_ptr<TestingHook> m_testingHook;
    QSizeF m_draftSize;
    Dependencies m_dependencies;
    std::shared_ptr<TimelineHost> m_timelineCoordinator;
    std::unique_ptr<ProjectViewModelToolbarModel> m_toolbarModel;
    // The agents' local API on the open project, its media and proxy rows signed in as the user.
    EditorSignInProviders *m_signInProviders = nullptr;
    std::unique_ptr<EditorLocalAPI> m_localAPI;
    TerminalFocusCoordinator *m_terminalFocusCoordinator = nullptr;

    // What the page presents: its toast, its sheets and alerts, the recording's modal and countdown.
    std::unique_ptr<EditorPageToast> m_toast;
    std::unique_ptr<EditorPageSheets> m_sheets;
    std::unique_ptr<EditorRecordingFlow> m_recording;

    // Synchronisation state.
    std::optional<SyncSignature> m_lastSyncedProjectSignature;
    QString m_scheduledSyncKey;
    bool m_syncScheduled = false;
    bool m_bound = false;

    // Keys and layout.
    std::unique_ptr<EditorKeyMonitor> m_keyMonitor;
    TimelineArrowKeyHoldController m_arrowKeyHoldController;
    bool m_windowWideEnoughForChat = false;
    double m_timelineHeight = -1;
    double m_columnTimelineHeight = 360;
    Regions m_regions;

    // Widgets.
    QWidget *m_toolbarRow = nullptr;
    TopScreenToolbar *m_toolbar = nullptr;
    std::unique_ptr<EditorChatColumnPlacement> m_chatColumn;
    InspectorPaneView *m_inspector = nullptr;
    CanvasView *m_canvas = nullptr;
    ResizableDivider *m_divider = nullptr;
    QWidget *m_timelineArea = nullptr;
    EditorTransportBar *m_transportBar = nullptr;
    QWidget *m_transportRule = nullptr;
    QWidget *m_rulerRule = nullptr;
    TimelineRuler *m_ruler = nullptr;
    TimelineLaneView *m_lanes = nullptr;
    EditorPlayheadOverlay *m_playheadOverlay = nullptr;
    HoverTooltipLayer *m_tooltips = nullptr;
    ColumnSeamProbeOverlay *m_seamProbe = nullptr;
    QWidget *m_helpTipBanner = nullptr;
    EditorCornerNotification *m_cornerNotification = nullptr;
    EditorPageHelpTips m_helpTips{m_store};
    QList<NotificationCenter::Token> m_notificationObservers;
    std::optional<bool> m_lastWideEnoughForChat;
    // The editing dwell of the current stay: started when the page appears, ended when it goes.
    std::unique_ptr<TaskScope> m_dwellTasks;

    TaskScope m_tasks{QStringLiteral("EditorPage")}; // last: its children read everything above
};

} // namespace quorvel
