#pragma once

// The editor's full-window chat screen for one project: the thread tabs, then either the
// chat-mode opener or the attached assets over the message stream with the composer at its
// bottom; the toast, the thread confirmations, the rename alert, the project sheets, the
// "Project Error" and "Voice Input Error" alerts and the rehydration overlay hang on it. It owns
// no chat data: every action becomes a chat store operation, started from the action and not
// awaited by it.

#include "Quorvel/editor/services/audio/ChatVoiceInputCoordinator.h"
#include "Quorvel/editor/ui/chat-view/ChatModeOpener.h"
#include "Quorvel/editor/ui/chat-view/ChatScreenControls.h"
#include "Quorvel/editor/ui/chat-view/ChatViewTestingHook.h"
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "Quorvel/editor/ui/project-sheets/SaveProjectSheet.h"
#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TaskScope.h"
#include "shared/chat-widgets/MentionItem.h"
#include "shared/chat-widgets/MentionTriggerState.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QMessageBox>

namespace quorvel {

class AttachedAssetsBar;
class AuthManager;
class ChatComposerInput;
class ChatRehydrationOverlay;
class ChatStore;
class ChatStreamAreaView;
class ChatThreadTabBar;
class ProjectPickerHost;
class ProjectSheetsModel;
class ProjectViewModel;
class ResizableSeparator;
class SwiftUIWindowHost;
class ToastView;

class ChatContentView : public QWidget, public ChatScreenControls {
    Q_OBJECT
public:
    static constexpr int openerComposerHeight = 118;

    // What the host hands in besides the store. Every part may be absent: without the project
    // view model there is no add button, no sheet and no error alert; the store's bound project
    // answers what the view asks of the project.
    struct Services {
        std::shared_ptr<ProjectViewModel> projectViewModel;
        ProjectSheetsModel *sheetsModel = nullptr;
        ProjectPickerHost *pickerHost = nullptr;
        AuthManager *authManager = nullptr;
        std::unique_ptr<ChatVoiceInputCoordinator> voiceInputController;
        std::function<QDateTime()> now; // the greeting's clock; the system's when empty
        int textEditorHeight = 82;
    };

    ChatContentView(ChatStore &store, bool showThreadChrome, Services services,
                    std::shared_ptr<ChatViewTestingHook> testingHook = nullptr, QWidget *parent = nullptr);
    ~ChatContentView() override;

    // ---- Toast and copy -------------------------------------------------------------------------
    // The one toast: a newer one replaces it at once and gets its whole duration; zero or less
    // hides it on the next turn.
    void presentToast(const QString &message, double seconds);
    std::optional<QString> toastMessage() const { return m_showToast ? m_toastMessage : std::nullopt; }
    // CR LF and lone CR become LF; "Copied!" for 1 s.
    void copyTextToPasteboard(const QString &text);

    // ---- Sending ------------------------------------------------------------------------------------
    void submitChatText(const QString &text);
    std::optional<qint64> pendingSendScrollMessageCount() const { return m_pendingSendScrollMessageCount; }
    // The dropped files of the opener and the stream, imported through the project.
    void handleDroppedURLs(const QList<QUrl> &urls);
    void applyPromptStarter(const ChatModeOpenerRules::PromptStarter &starter);

    // ---- Threads ------------------------------------------------------------------------------------
    static QString newThreadHelpText(qsizetype threadCount);

    // ---- What shows ---------------------------------------------------------------------------------
    bool isChatModeOpenerActive() const;
    QString chatModeGreeting() const;
    // The save sheet's summary of the draft as it is being edited.
    static SaveProjectSheet::DraftData draftData(const std::optional<Draft> &draft);

    ChatThreadTabBar *threadTabBar() const { return m_tabBar; }
    ChatComposerInput *composer() const;
    ChatComposerInput *fullPageComposer() const { return m_fullPageComposer; }
    ResizableSeparator *composerSeparator() const { return m_composerSeparator; }
    ChatModeOpenerView *opener() const { return m_opener; }
    ChatStreamAreaView *streamArea() const { return m_stream; }
    AttachedAssetsBar *assetsBar() const { return m_assetsBar; }
    ChatRehydrationOverlay *rehydrationOverlay() const { return m_rehydration; }
    ToastView *toastView() const { return m_toast; }
    bool isShowingProjectPicker() const { return m_showProjectPicker; }
    bool isShowingSaveDraftSheet() const { return m_showSaveDraftSheet; }
    bool isShowingNewProjectSheet() const { return m_showNewProjectSheet; }
    // The sheet that copies the open project under a new name; without an open project it shows
    // nothing.
    void showCopyProjectSheet();
    bool isShowingCopyProjectSheet() const { return m_showCopyProjectSheet; }
    QWidget *sheet() const { return m_sheet; }
    // The toast comes and goes with an ease-in-out fade; a newer one replaces it at once.
    static KitTiming toastFadeTiming() { return {KitCurve::easeInOut, 0.35}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<Project> currentProject() const;
    QCoro::Task<> importDroppedFiles(QList<QUrl> dropped, QUuid projectID);
    ChatComposerInput *makeComposerInput(ComposerVariant variant, int inputHeight);
    QWidget *makeAddAssetsButton(int diameter, int iconSize, const QString &helpText, bool opener);
    QWidget *makeOpenerChipRow();
    void refreshTabBar();
    void refreshSections();
    void refreshOpener();
    void refreshAttachments();
    // The upload state the project view model keeps for the asset's file; none without one.
    std::optional<UploadUIStatusModel> uploadStatusOf(const AssetModel &asset) const;
    void refreshOpenerChipStatuses();
    void refreshVoice();
    void makeControllers();
    void placeOverlays();
    void hideToast();
    void showProjectPicker();
    void showSaveDraftSheet();
    void showNewProjectSheet();
    void presentProjectError();
    void presentAssetDeletion();
    void removeAttachedAsset(const AssetModel &asset);
    void bindProjectViewModel();
    void installAuthTokenProvider();

    ChatStore &m_store;
    bool m_showThreadChrome;
    Services m_services;
    std::shared_ptr<ChatViewTestingHook> m_testingHook;
    QPointer<SwiftUIWindowHost> m_chatAssetPreviewHost;

    double m_textEditorHeight; // the composer's text input; the separator above it drags it
    bool m_showToast = false;
    std::optional<QString> m_toastMessage;
    // On the process clock, so a test moves a toast's time instead of waiting it out.
    ClockSingleShot m_toastHideTimer{this, [this] { hideToast(); }};
    bool m_showProjectPicker = false;
    bool m_showSaveDraftSheet = false;
    bool m_showNewProjectSheet = false;
    bool m_showCopyProjectSheet = false;
    std::optional<qint64> m_pendingSendScrollMessageCount;

    ChatThreadTabBar *m_tabBar = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_regular = nullptr;
    AttachedAssetsBar *m_assetsBar = nullptr;
    ChatStreamAreaView *m_stream = nullptr;
    ChatComposerInput *m_fullPageComposer = nullptr;
    ResizableSeparator *m_composerSeparator = nullptr;
    ChatComposerInput *m_openerComposer = nullptr;
    ChatModeOpenerView *m_opener = nullptr;
    QWidget *m_openerChipRow = nullptr;
    class QHBoxLayout *m_openerChipLayout = nullptr;
    ChatRehydrationOverlay *m_rehydration = nullptr;
    ToastView *m_toast = nullptr;
    QPointer<ToastView> m_leavingToast; // fading out; gone once faded
    QPointer<QWidget> m_sheet;
    QPointer<QMessageBox> m_projectErrorAlert;
    QList<NotificationCenter::Token> m_notificationTokens;
    TaskScope m_tasks{QStringLiteral("ChatContentView")};
};

} // namespace quorvel
