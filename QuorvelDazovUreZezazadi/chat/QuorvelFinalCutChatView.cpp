/*
 * Builds the panel's root widget and keeps it in step with the model and the view state. Model,
 * sign-in and view-state signals arrive in observeModel, which compares them with the last seen
 * values and hands real changes to the handlers that swap the root, rotate the hints, search for
 * libraries or refresh a provider. The child widgets reach back through the bridge's closures and
 * bindings, which hold guarded pointers and so tolerate the view going away first. Both sheets are
 * driven by flags in the view state: setting a flag opens the sheet, and closing the sheet clears
 * the flag. Work that belongs to being visible starts in handleAppear and is stopped in
 * handleDisappear.
 */
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatView.h"

#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthActionRow.h"
#include "QuorvelDazovUreZezazadi/chat/FCPComposerPanel.h"
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPComposer.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPSettingsView.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFCPTranscriptSection.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPAdaptiveRoot.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesView.h"

#include "shared/workflow-auth/view/QuorvelWorkflowAuthView.h"
#include "shared/ui-kit/HoverTooltip.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadHop.h"

#include <QDialog>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorvel {

using AuthState = QuorvelWorkflowAuthModel::State;
using Field = QuorvelDazovUreZezazadiModel::Field;

namespace chatroot {

bool showsAdaptiveLayout(const AuthState &state, bool isSending)
{
    return isWorkflowSessionAuthenticated(state) || isSending;
}

// Together with isLibraryEmptyStateShown this splits the signed-in, empty chat in two: exactly one
// of them is true there, chosen by the library's readiness. Once a message exists or the session
// is signed out, both are false.
bool showsEmptyStateHints(bool isSignedIn, bool hasMessages, bool isLibraryWorkspaceReady)
{
    return isSignedIn && !hasMessages && isLibraryWorkspaceReady;
}

bool isLibraryEmptyStateShown(bool isSignedIn, bool hasMessages, bool isLibraryWorkspaceReady)
{
    return isSignedIn && !hasMessages && !isLibraryWorkspaceReady;
}

// Matches the identifier exactly, case included. An empty optional equals neither string, so
// having no active chat ends in none, as does any other agent.
ProviderRefresh providerRefresh(const std::optional<QString> &backendIdentifier)
{
    if (backendIdentifier == QStringLiteral("claudecodePTY"))
        return ProviderRefresh::claudeCode;
    if (backendIdentifier == QStringLiteral("chatgpt"))
        return ProviderRefresh::chatGPT;
    return ProviderRefresh::none;
}

} // namespace chatroot

namespace {

constexpr int idealWidth = 430;
constexpr int minimumPanelHeight = 560;
constexpr int libraryPickerWidth = 280;
constexpr double tooltipNarrowWrapWidth = 400;

// The library popover's content: the list with its header on the panel's base colour.
class LibraryPickerPane : public QWidget {
public:
    // The pane is made without a parent, so whoever receives it from the bridge has to place it in
    // a widget tree that will own it.
    explicit LibraryPickerPane(QuorvelFinalCutChatViewState &state)
    {
        setFixedWidth(libraryPickerWidth);
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stack->addWidget(makeLibraryPickerList(state, true, this));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), FCPPanelPalette::background());
    }
};

// Turns a getter and setter pair of the view state into a binding that child widgets can keep.
// After the state is destroyed, reads give T{} (false for a flag) and writes are dropped, so a
// widget that lives a little longer than the state does not follow a dangling pointer.
template <class T> FCPBinding<T> stateBinding(QuorvelFinalCutChatViewState &state, const T &(QuorvelFinalCutChatViewState::*get)() const,
                                              void (QuorvelFinalCutChatViewState::*set)(T))
{
    QPointer<QuorvelFinalCutChatViewState> target(&state);
    return {[target, get] { return target ? (target->*get)() : T{}; },
            [target, set](T value) {
                if (target)
                    (target->*set)(std::move(value));
            }};
}

} // namespace

QuorvelFinalCutChatView::QuorvelFinalCutChatView(QuorvelDazovUreZezazadiModel &model, QWidget *parent)
    : QWidget(parent)
    , m_state(model)
    , m_chatGPT(&FCPChatGPTAuthCoordinator::shared())
    , m_claudeCode(&FCPClaudeCodeAvailabilityCoordinator::shared())
{
    // The shared coordinators ask the agent this panel talks to.
    m_chatGPT->setBrokerClient(model.brokerClient());
    m_claudeCode->setBrokerClient(model.brokerClient());
    setMinimumHeight(minimumPanelHeight);
    usePanelPalette(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The seen values are filled in before observeModel connects, so the first notification is
    // compared with what the panel was built from and does not count as a change by itself.
    m_seenHasMessages = !model.messages().isEmpty();
    m_seenReady = model.derived().isLibraryWorkspaceReady();
    m_seenAuthState = model.workflowAuth().state();
    m_seenIsSending = model.isSending();
    m_seenBackend = activeBackend();
    // The two overlay layers are still null during this first call, which is why showRootContent
    // tests them before raising. They are created afterwards because Qt stacks a later child above
    // its earlier siblings.
    showRootContent();
    m_tooltipLayer = new HoverTooltipLayer(this, tooltipNarrowWrapWidth);
    m_mentionLayer = makeMentionAutocompleteLayer(m_state, this);
    observeModel();
}

// The members, m_state among them, are destroyed before QWidget deletes its children. The sheets
// are built on m_state, so they are deleted here while it still exists. Deleting a null QPointer
// does nothing, so a sheet that was never opened needs no test.
QuorvelFinalCutChatView::~QuorvelFinalCutChatView()
{
    m_hintTimer.cancel();
    delete m_skillsSheet;
    delete m_settingsSheet;
}

FCPAdaptiveRoot *QuorvelFinalCutChatView::adaptiveRoot() const
{
    return m_adaptiveRoot;
}

QuorvelWorkflowAuthView *QuorvelFinalCutChatView::signInView() const
{
    return m_signInView;
}

QDialog *QuorvelFinalCutChatView::skillsSheet() const
{
    return m_skillsSheet;
}

QDialog *QuorvelFinalCutChatView::settingsSheet() const
{
    return m_settingsSheet;
}

QSize QuorvelFinalCutChatView::sizeHint() const
{
    return {idealWidth, minimumPanelHeight};
}

bool QuorvelFinalCutChatView::isSignedIn() const
{
    return isWorkflowSessionAuthenticated(model().workflowAuth().state());
}

bool QuorvelFinalCutChatView::showsEmptyStateHints() const
{
    return chatroot::showsEmptyStateHints(isSignedIn(), !model().messages().isEmpty(), model().derived().isLibraryWorkspaceReady());
}

bool QuorvelFinalCutChatView::isLibraryEmptyStateShown() const
{
    return chatroot::isLibraryEmptyStateShown(isSignedIn(), !model().messages().isEmpty(),
                                              model().derived().isLibraryWorkspaceReady());
}

// The agent of the active chat, or nullopt without one. observeModel compares this value, so
// changing between two chats with the same agent causes no provider refresh.
std::optional<QString> QuorvelFinalCutChatView::activeBackend() const
{
    const auto thread = model().derived().activeChatThread();
    if (!thread)
        return std::nullopt;
    return thread->agentBinding.backendIdentifier;
}

void QuorvelFinalCutChatView::observeModel()
{
    QuorvelDazovUreZezazadiModel &model = m_state.model();
    // Each observer fires on a change of its value after the first evaluation, never for the
    // initial value.
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        QuorvelDazovUreZezazadiModel &model = m_state.model();
        // These two values are derived, so they are re-evaluated on every field change and not
        // tied to one field. Each seen value is stored before its handler runs: if the handler
        // makes the model signal again, the nested call finds nothing new and does not repeat the
        // work.
        const bool hasMessages = !model.messages().isEmpty();
        if (hasMessages != m_seenHasMessages) {
            m_seenHasMessages = hasMessages;
            handleTranscriptReadinessChange();
        }
        const bool ready = model.derived().isLibraryWorkspaceReady();
        if (ready != m_seenReady) {
            m_seenReady = ready;
            handleTranscriptReadinessChange();
        }
        // The end of a turn matters as much as its start. If the session lapses during a turn, the
        // layout stays because isSending is still true; when isSending turns false, the
        // showRootContent call here is what replaces it with the sign-in screen.
        if (field == Field::isSending && model.isSending() != m_seenIsSending) {
            m_seenIsSending = model.isSending();
            if (m_seenIsSending)
                m_state.dismissMentionAutocomplete();
            showRootContent();
        }
        // The agent can change in two ways: another chat becomes active, or the active chat's own
        // entry in the thread list is altered. Both fields are therefore watched.
        if (field == Field::chatThreads || field == Field::activeChatThreadID) {
            const std::optional<QString> backend = activeBackend();
            if (backend != m_seenBackend) {
                m_seenBackend = backend;
                refreshProviderStatus(backend);
            }
        }
    });
    // A signal that carries an equal state is ignored. A change between two signed-out states
    // still passes, because the sign-in screen may need its busy flag updated.
    connect(&model.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, [this] {
        const AuthState state = m_state.model().workflowAuth().state();
        if (state == m_seenAuthState)
            return;
        m_seenAuthState = state;
        showRootContent();
        handleSignInStateChange();
    });
    // The flags are the one switch for the sheets. Code that wants a sheet opened or closed sets
    // the flag and leaves the present methods to react.
    connect(&m_state, &QuorvelFinalCutChatViewState::fieldChanged, this, [this](QuorvelFinalCutChatViewState::Field field) {
        if (field == QuorvelFinalCutChatViewState::Field::isSkillsModalPresented)
            presentSkillsSheet(m_state.isSkillsModalPresented());
        else if (field == QuorvelFinalCutChatViewState::Field::isSettingsPresented)
            presentSettingsSheet(m_state.isSettingsPresented());
    });
}

// Can be called at any time and any number of times. It replaces the root when the wanted one is
// not there yet; otherwise it keeps the existing widget, with whatever the user has open in it,
// and at most updates the busy flag.
void QuorvelFinalCutChatView::showRootContent()
{
    QuorvelDazovUreZezazadiModel &model = m_state.model();
    const AuthState &authState = model.workflowAuth().state();
    const bool wantsLayout = chatroot::showsAdaptiveLayout(authState, model.isSending());
    if (wantsLayout && !m_adaptiveRoot) {
        discardLater(m_signInView);
        // A QPointer resets itself when its object is destroyed. Clearing it by hand makes sure
        // that adaptiveRoot() and signInView() are not both set, whatever moment the old widget
        // really goes.
        m_signInView = nullptr;
        m_adaptiveRoot = new FCPAdaptiveRoot(
            &model, chromeBridge(),
            stateBinding(m_state, &QuorvelFinalCutChatViewState::chatsExpandedOverride,
                         &QuorvelFinalCutChatViewState::setChatsExpandedOverride),
            stateBinding(m_state, &QuorvelFinalCutChatViewState::assetsExpandedOverride,
                         &QuorvelFinalCutChatViewState::setAssetsExpandedOverride),
            this);
        layout()->addWidget(m_adaptiveRoot);
    } else if (!wantsLayout && !m_signInView) {
        discardLater(m_adaptiveRoot);
        m_adaptiveRoot = nullptr;
        QPointer<QuorvelDazovUreZezazadiModel> target(&model);
        m_signInView = new QuorvelWorkflowAuthView(&model.workflowAuth(), isWorkflowSessionBusy(authState),
                                                   [target] {
                                                       if (target)
                                                           target->managerApp().openManagerApp();
                                                   },
                                                   this);
        layout()->addWidget(m_signInView);
    } else if (m_signInView) {
        // Reached when the sign-in screen is already shown and stays: the same widget follows the
        // session in and out of its busy states.
        m_signInView->setBusy(isWorkflowSessionBusy(authState));
    }
    // The tooltips and then the mention list stay above whatever the root shows.
    if (m_tooltipLayer)
        m_tooltipLayer->raise();
    if (m_mentionLayer)
        m_mentionLayer->raise();
}

// Hands the layout closures in place of finished widgets, since it builds its parts again when its
// stage changes. Each closure that needs the view checks the guarded pointer first, and the widget
// factories among them return null once the view is gone.
FCPChromeBridge QuorvelFinalCutChatView::chromeBridge()
{
    FCPChromeBridge bridge;
    using State = QuorvelFinalCutChatViewState;
    bridge.isSkillsPresented = stateBinding(m_state, &State::isSkillsModalPresented, &State::setIsSkillsModalPresented);
    bridge.isSettingsPresented = stateBinding(m_state, &State::isSettingsPresented, &State::setIsSettingsPresented);
    bridge.isDiagnosticsPresented = stateBinding(m_state, &State::showsDiagnosticsPopover, &State::setShowsDiagnosticsPopover);
    QPointer<QuorvelFinalCutChatView> self(this);
    bridge.onPickLibrary = [self] {
        if (self)
            self->pickLibrary();
    };
    bridge.libraryPicker = [self]() -> QWidget * { return self ? new LibraryPickerPane(self->m_state) : nullptr; };
    bridge.diagnostics = []() -> QWidget * { return new QWidget; };
    bridge.transcript = [self](FCPLayoutStage stage) -> QWidget * {
        return self ? makeTranscriptSection(self->m_state, stage) : nullptr;
    };
    bridge.composer = [self](FCPLayoutStage stage) -> QWidget * {
        if (!self)
            return nullptr;
        // The page opener is read at the moment a composer is built, so a composer made after
        // setWebPageOpener receives the replacement.
        return new FCPComposerPanel(self->m_state, *self->m_chatGPT, *self->m_claudeCode, stage, self->m_openWebPage);
    };
    // Asked each time the layout rebuilds: a pane exactly while the files tab is selected.
    bridge.filesView = [self]() -> QWidget * {
        if (!self || self->model().selectedPaneTab() != QuorvelFCPPaneTab::files)
            return nullptr;
        return new QuorvelFCPFilesView(&self->model());
    };
    return bridge;
}

// A library search asked for by the user passes true, while the automatic one in
// discoverLibrariesIfNeeded passes false. Keep the two apart, as the model is told which kind it
// is serving.
void QuorvelFinalCutChatView::pickLibrary()
{
    model().discoverLibraries(true);
}

// Called from every handler that can bring up the library empty state. The loading test keeps
// those calls from starting a second search while one is under way.
void QuorvelFinalCutChatView::discoverLibrariesIfNeeded()
{
    if (isLibraryEmptyStateShown() && !model().isLoadingLibraries())
        model().discoverLibraries(false);
}

// Runs on each appearance, not just the first, so everything here has to be repeatable. The
// rotation restarts and the library search guards itself.
void QuorvelFinalCutChatView::handleAppear()
{
    updateEmptyStateHintRotation(showsEmptyStateHints());
    discoverLibrariesIfNeeded();
    // Two independent re-reads, neither kept nor cancelled by the view.
    m_chatGPT->refreshStatus();
    m_claudeCode->refresh();
}

void QuorvelFinalCutChatView::handleDisappear()
{
    m_hintTimer.cancel();
    // Cancelling the timer cannot recall a tick that was already posted to this thread. Raising
    // the generation makes such a tick stale. The hint index is left alone, so the rotation goes
    // on from the same hint when the panel returns.
    ++m_hintGeneration;
    m_state.setIsTranscriptJumpToBottomButtonVisible(false);
    m_state.setIsTranscriptHitTestingSuspended(false);
}

void QuorvelFinalCutChatView::handleSignInStateChange()
{
    updateEmptyStateHintRotation(showsEmptyStateHints());
    discoverLibrariesIfNeeded();
    // Signing out closes the skills sheet and the mention list even when a running turn keeps the
    // layout on screen. The settings sheet is not touched.
    if (!isSignedIn()) {
        m_state.setIsSkillsModalPresented(false);
        m_state.dismissMentionAutocomplete();
    }
}

void QuorvelFinalCutChatView::handleTranscriptReadinessChange()
{
    updateEmptyStateHintRotation(showsEmptyStateHints());
    discoverLibrariesIfNeeded();
}

// A restart keeps the current hint and a stop goes back to the first. With hint 2 showing, a call
// with true leaves 2 in place for another full four seconds, while a call with false sets the
// index to 0.
void QuorvelFinalCutChatView::updateEmptyStateHintRotation(bool running)
{
    // At most one rotation lives: every start cancels the previous one and restarts the period.
    m_hintTimer.cancel();
    const quint64 generation = ++m_hintGeneration;
    if (running)
        scheduleHintAdvance(generation);
    else
        m_state.setEmptyStateHintIndex(0);
}

// Each call arms a single tick, and the tick arms the next one, so the chain ends as soon as one
// tick finds itself outdated. For example, a tick of generation 5 is queued, handleDisappear
// raises the counter to 6, and the tick returns without advancing or rescheduling.
void QuorvelFinalCutChatView::scheduleHintAdvance(quint64 generation)
{
    QPointer<QuorvelFinalCutChatView> self(this);
    // Taken here, on the view's own thread, so that the timer's callback can post back to it. The
    // callback itself does not touch the view; the pointer and generation are tested after the
    // hop.
    const ThreadHop home = ThreadHop::current();
    m_hintTimer = Clock::shared()->scheduleAfter(chatroot::hintRotationPeriod, [self, generation, home] {
        home.post([self, generation] {
            // A cancelled rotation never advances, even with its tick already on the way.
            if (!self || self->m_hintGeneration != generation)
                return;
            const int count = int(QuorvelFinalCutChatViewState::emptyStateHints().size());
            // The remainder wraps the index: with three hints, index 2 is followed by (2 + 1) % 3
            // = 0.
            self->m_state.setEmptyStateHintIndex((self->m_state.emptyStateHintIndex() + 1) % count);
            self->scheduleHintAdvance(generation);
        });
    });
}

void QuorvelFinalCutChatView::refreshProviderStatus(const std::optional<QString> &backendIdentifier)
{
    switch (chatroot::providerRefresh(backendIdentifier)) {
    case chatroot::ProviderRefresh::claudeCode:
        m_claudeCode->refresh();
        break;
    case chatroot::ProviderRefresh::chatGPT:
        m_chatGPT->refreshStatus();
        break;
    case chatroot::ProviderRefresh::none:
        break;
    }
}

// The layout reparents the content to the sheet, so deleting the sheet deletes both. Window
// modality blocks the panel's window and leaves other top-level windows usable.
QDialog *QuorvelFinalCutChatView::makeSheet(QWidget *content, std::function<void()> onClose)
{
    auto *sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The platform's own dismissal (Escape, the window's close) clears the flag too.
    connect(sheet, &QDialog::finished, this, [onClose = std::move(onClose)] { onClose(); });
    return sheet;
}

// Follows the flag in both directions. When the user closes the dialog, finished clears the flag,
// the flag's signal arrives here with false, and the sheet is released.
void QuorvelFinalCutChatView::presentSkillsSheet(bool presented)
{
    if (!presented) {
        if (m_skillsSheet)
            m_skillsSheet->deleteLater();
        m_skillsSheet = nullptr;
        return;
    }
    if (m_skillsSheet)
        return;
    QPointer<QuorvelFinalCutChatViewState> state(&m_state);
    m_skillsSheet = makeSheet(makeSkillsSheet(m_state), [state] {
        if (state)
            state->setIsSkillsModalPresented(false);
    });
    m_skillsSheet->show();
}

void QuorvelFinalCutChatView::presentSettingsSheet(bool presented)
{
    if (!presented) {
        if (m_settingsSheet)
            m_settingsSheet->deleteLater();
        m_settingsSheet = nullptr;
        return;
    }
    if (m_settingsSheet)
        return;
    QPointer<QuorvelFinalCutChatViewState> state(&m_state);
    auto *settings = new QuorvelFCPSettingsView(model(), *m_chatGPT, *m_claudeCode);
    // One closure serves both ways out: the settings view's own dismiss action and the dialog's
    // finished signal. Either one clears the flag, and presentSettingsSheet(false) then removes
    // the sheet.
    const auto close = [state] {
        if (state)
            state->setIsSettingsPresented(false);
    };
    settings->setDismissAction(close);
    m_settingsSheet = makeSheet(settings, close);
    m_settingsSheet->show();
}

void QuorvelFinalCutChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised and
    // restored. Skipping them means that only showing by the application counts as appearing;
    // hideEvent applies the same test, so the two stay paired.
    if (!event->spontaneous())
        handleAppear();
}

void QuorvelFinalCutChatView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        handleDisappear();
}

void QuorvelFinalCutChatView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FCPPanelPalette::background());
}

} // namespace quorvel
