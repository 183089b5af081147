/*
 * Builds the settings sheet and keeps it in step with the services and stored defaults behind it.
 * The constructor creates the sections once; afterwards refresh() redraws the subscription rows,
 * the message lines and the update button, rebuildAccount() replaces the account lines, and
 * refreshRegistryRows() shows or hides the registry's rows. A click writes a default or asks a
 * service to act, and the sheet then redraws from the state it reads back. Because the same redraw
 * answers service signals and writes made elsewhere, the refresh methods must stay repeatable at
 * any time after construction.
 */
#include "Quorvel/editor/ui/settings/SettingsModalView.h"

#include "Quorvel/editor/services/chat-store/ChatBackendSwapState.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/agents/ClaudeCodeAuthCoordinator.h"
#include "shared/config/AuthManager.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UpdaterService.h"
#include "shared/opencode/OpenCodeAuthCoordinator.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/AccessibleElements.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/ToggleSwitch.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// This key and the terminal mode key are compared with the key named in each defaults
// notification, so they must match exactly what other writers use.
const QString kChatAgentBackendKey = QStringLiteral("dev.chatAgentBackend");
const QString kTerminalModeEnabledKey = QStringLiteral("FeatureFlags.UserSettings.terminalModeEnabled");
// The constructor's observer does not watch this key. The sheet works from a cached copy, read at
// construction, on first show and when the ChatGPT status changes, and set by setRunMode().
const QString kReuseGlobalAuthKey = QStringLiteral("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth");
const QColor kPrimaryText = SystemColors::primaryText();
const QColor kSecondaryText = SystemColors::secondaryText();
const QColor kGreen = SystemColors::green();
const QColor kRed = SystemColors::red();

// Starts from the widget's own palette so that its other colours survive. Labels draw with
// WindowText; Text is set for widgets that draw with that role. Push buttons use ButtonText, which
// this leaves alone.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *textLine(const QString &text, const QColor &color, std::optional<TextStyle> style = std::nullopt)
{
    auto *label = new QLabel(text);
    // Names, e-mail addresses and service messages pass through here. Plain text shows any markup
    // in them literally, where QLabel's default would guess at rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextColor(label, color);
    if (style)
        label->setFont(textStyleFont(label->font(), *style));
    return label;
}

// The platform's small indeterminate progress indicator: a turning spinner.
constexpr int smallSpinnerDiameter = 16;

QWidget *smallSpinner()
{
    auto *spinner = new SpinnerView(smallSpinnerDiameter, SystemColors::secondaryText());
    // A spinner has no text of its own, so this name is what a screen reader can say for it.
    spinner->setAccessibleName(QStringLiteral("In progress"));
    return spinner;
}

QLabel *statusIcon()
{
    auto *icon = new QLabel;
    QFont font = icon->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    icon->setFont(font);
    icon->setAlignment(Qt::AlignCenter);
    // The minimum leaves room around the 16 pixel glyph and holds the place while the label is
    // still empty, before the first showStatus().
    icon->setMinimumSize(20, 20);
    return icon;
}

// Sets glyph, colour and spoken name together, so the state is never told by colour alone.
void showStatus(QLabel *icon, bool ready, const QString &readyLabel, const QString &notReadyLabel)
{
    icon->setText(symbolGlyph(ready ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill")));
    setTextColor(icon, ready ? kGreen : kRed);
    icon->setAccessibleName(ready ? readyLabel : notReadyLabel);
}

// The platform's divider under the header: a hairline in the separator colour.
QWidget *divider()
{
    auto *line = new HairlineDivider(SystemColors::separator());
    line->setObjectName(QStringLiteral("headerDivider"));
    return line;
}

// A row of the form: a horizontal stack without margins, added to the section's column.
QHBoxLayout *addRow(QVBoxLayout *column, int spacing)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    column->addWidget(row);
    return layout;
}

// Name of the dynamic property that holds a section's title. sectionTitles() and section() read it
// instead of QGroupBox::title(), which is empty for a section whose title is not drawn.
const char *const kSectionTitle = "sectionTitle";

// A section of the form; `drawnTitle` false for a section whose header is a row of its own.
QGroupBox *formSection(const QString &title, bool drawnTitle = true)
{
    auto *group = new QGroupBox(drawnTitle ? title : QString());
    group->setProperty(kSectionTitle, title);
    setTextColor(group, kPrimaryText);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    return group;
}

} // namespace

// One row of the settings registry: its model, which reads and writes the setting's key, and
// the widget that draws it.
struct SettingsModalView::RegistryRow {
    QString id;
    QString section;
    QString title;
    // Owned by the row, while the widgets' signal handlers and showValue hold bare pointers to it.
    // A row must therefore stay in m_registryRows as long as its widget can send signals.
    std::unique_ptr<FeatureFlags::UserSettings::SettingRowView> model;
    // Not owned here; it belongs to its Qt parent once it is added to a section.
    QWidget *widget = nullptr;
    // Empty when the model is neither a toggle nor a picker, so test it before calling.
    std::function<void()> showValue; // the model's copy read again and drawn
};

// ---- Run-with choice --------------------------------------------------------------------------

QString SettingsModalView::toRaw(RunWithMode mode)
{
    // There is no default case, so a compiler that checks enum switches can point here when a mode
    // is added. The empty string after the switch is reached only by a value outside the enum.
    switch (mode) {
    case RunWithMode::quorvel: return QStringLiteral("quorvel");
    case RunWithMode::claude: return QStringLiteral("claude");
    case RunWithMode::chatgpt: return QStringLiteral("chatgpt");
    }
    return {};
}

// Searches with toRaw(), so the spellings are written in one place. A new mode must join this list
// too, or picking it would yield nullopt and the picker's handler would do nothing.
std::optional<SettingsModalView::RunWithMode> SettingsModalView::runWithModeFromRaw(const QString &raw)
{
    for (const RunWithMode mode : {RunWithMode::quorvel, RunWithMode::claude, RunWithMode::chatgpt}) {
        if (toRaw(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// Text for the eye only. The picker stores toRaw() beside it, so a label can be reworded without
// touching what setRunMode() receives.
QString SettingsModalView::displayText(RunWithMode mode)
{
    switch (mode) {
    case RunWithMode::quorvel: return QStringLiteral("Quorvel");
    case RunWithMode::claude: return QStringLiteral("Claude");
    case RunWithMode::chatgpt: return QStringLiteral("ChatGPT");
    }
    return {};
}

// A Claude backend wins over the ChatGPT flags: "claudecode" with both flags true is still claude.
// Otherwise ChatGPT needs the sign-in and the reuse flag together, so a reuse flag left on after
// signing out gives quorvel. An unknown backend text is treated like "opencode".
SettingsModalView::RunWithMode SettingsModalView::currentRunMode(const RunWithInputs &inputs)
{
    if (inputs.chatAgentBackendRaw == QLatin1String("claudecode") || inputs.chatAgentBackendRaw == QLatin1String("claudecodePTY"))
        return RunWithMode::claude;
    if (inputs.chatGPTSignedIn && inputs.reuseGlobalOpenCodeOpenAIAuth)
        return RunWithMode::chatgpt;
    return RunWithMode::quorvel;
}

// The mode in use is listed even when its requirement no longer holds, so the picker can show it.
// With "claudecode" stored and Claude Code not installed, the list is quorvel and claude; choosing
// claude again is then refused by setRunMode().
QList<SettingsModalView::RunWithMode> SettingsModalView::availableRunModes(const RunWithInputs &inputs)
{
    const RunWithMode current = currentRunMode(inputs);
    QList<RunWithMode> modes = {RunWithMode::quorvel};
    if (inputs.claudeCodeInstalled || current == RunWithMode::claude)
        modes.append(RunWithMode::claude);
    if (inputs.chatGPTSignedIn || current == RunWithMode::chatgpt)
        modes.append(RunWithMode::chatgpt);
    return modes;
}

// Any other kind of status counts as not signed in.
bool SettingsModalView::isValid(const ChatGPTAuthStatus &status)
{
    return status.kind == ChatGPTAuthStatus::Kind::valid;
}

// Gathers the inputs afresh on each call, except the reuse flag, which comes from the cached
// member and is only as new as its last reload. A missing backend key counts as "opencode".
SettingsModalView::RunWithInputs SettingsModalView::runWithInputs() const
{
    RunWithInputs inputs;
    inputs.chatAgentBackendRaw = StandardDefaults::stringValue(kChatAgentBackendKey).value_or(QStringLiteral("opencode"));
    inputs.claudeCodeInstalled = m_services.claudeCodeAuthCoordinator->isInstalled();
    inputs.chatGPTSignedIn = isValid(m_services.openCodeAuthCoordinator->chatGPTAuthStatus());
    inputs.reuseGlobalOpenCodeOpenAIAuth = m_reuseGlobalOpenCodeOpenAIAuth;
    return inputs;
}

// Applies a pick from the "Run with" list. Requirements are checked again because the list may be
// older than the services' state. A refused pick writes nothing, and refresh() puts the picker
// back on the mode still in force.
void SettingsModalView::setRunMode(RunWithMode mode)
{
    const QString stored = StandardDefaults::stringValue(kChatAgentBackendKey).value_or(QStringLiteral("opencode"));
    // Only the ChatGPT case turns this on, so moving to either other mode also switches reuse off
    // in the defaults.
    bool reuse = false;
    switch (mode) {
    case RunWithMode::quorvel:
        StandardDefaults::setString(kChatAgentBackendKey, QStringLiteral("opencode"));
        break;
    case RunWithMode::claude:
        if (!m_services.claudeCodeAuthCoordinator->isInstalled()) {
            refresh();
            return;
        }
        // Both spellings mean Claude to the sheet. A stored "claudecodePTY" is kept, so picking
        // Claude again does not turn it into "claudecode".
        if (stored != QLatin1String("claudecodePTY"))
            StandardDefaults::setString(kChatAgentBackendKey, QStringLiteral("claudecode"));
        break;
    case RunWithMode::chatgpt:
        if (!isValid(m_services.openCodeAuthCoordinator->chatGPTAuthStatus())) {
            refresh();
            return;
        }
        StandardDefaults::setString(kChatAgentBackendKey, QStringLiteral("opencode"));
        reuse = true;
        break;
    }
    // Backend and reuse flag are both stored before the change is announced, so listeners read a
    // matching pair. The observer's own refresh for the backend write is queued and runs on a
    // later turn, when both are in place.
    m_reuseGlobalOpenCodeOpenAIAuth = reuse;
    StandardDefaults::setBool(kReuseGlobalAuthKey, reuse);
    FeatureFlags::Developer::mirrorAgentSettings();
    FeatureFlags::Developer::postChatAgentBackendDidChange();
    FeatureFlags::Developer::mirrorAgentSettings();
    refresh();
}

void SettingsModalView::refreshAgentProviderStatus()
{
    m_services.openCodeAuthCoordinator->refreshChatGPTAuthStatus();
    m_reuseGlobalOpenCodeOpenAIAuth = StandardDefaults::boolValue(kReuseGlobalAuthKey);
    // Not awaited: its results reach the sheet through the coordinator's published values.
    m_tasks.start([this] {
        return unlessCancelled(m_services.claudeCodeAuthCoordinator->refreshInstallStatus(), m_tasks.token());
    });
    // Draws what is known now, without waiting for the install check started above.
    refresh();
}

// Updates the cached copy and does not redraw. refresh() calls it before it works out the current
// mode.
void SettingsModalView::reloadReuseGlobalAuthFlag()
{
    m_reuseGlobalOpenCodeOpenAIAuth = StandardDefaults::boolValue(kReuseGlobalAuthKey);
}

// ---- Construction -------------------------------------------------------------------------

SettingsModalView::Services SettingsModalView::Services::shared(AuthManager &authManager)
{
    // The values are matched to the members of Services by position, so the order here has to
    // follow the struct's.
    return {&authManager, &UpdaterService::shared(), &OpenCodeAuthCoordinator::shared(), &ClaudeCodeAuthCoordinator::shared(),
            &ChatBackendSwapState::shared()};
}

QColor SettingsModalView::backgroundColor()
{
    return QColor::fromRgbF(0.10f, 0.11f, 0.13f);
}

// Delegates, so that the widgets and connections are made in one constructor whichever services
// are used.
SettingsModalView::SettingsModalView(AuthManager &authManager, QWidget *parent)
    : SettingsModalView(Services::shared(authManager), parent)
{
}

// The services are borrowed and must outlive the sheet. updaterService may be null; the others are
// used without a check and must be set. The order of the body matters: sections first, then
// connections, then the first redraw, because refresh() and rebuildAccount() use widgets that the
// sections create.
SettingsModalView::SettingsModalView(Services services, QWidget *parent) : QWidget(parent), m_services(services)
{
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(minimumSheetWidth, minimumSheetHeight);
    // Needed when the sheet is a child of another widget: a plain child does not paint its Window
    // colour by itself, and the parent would show through.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    palette.setColor(QPalette::WindowText, kPrimaryText);
    palette.setColor(QPalette::Text, kPrimaryText);
    palette.setColor(QPalette::ButtonText, kPrimaryText);
    palette.setColor(QPalette::Base, QColor::fromRgbF(0.14f, 0.15f, 0.18f));
    palette.setColor(QPalette::Button, QColor::fromRgbF(0.18f, 0.19f, 0.22f));
    setPalette(palette);

    m_reuseGlobalOpenCodeOpenAIAuth = StandardDefaults::boolValue(kReuseGlobalAuthKey);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(divider());

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 12, 20, 12);
    form->setSpacing(12);
    m_accountSection = makeAccountSection();
    form->addWidget(m_accountSection);
    makeOwnSubscriptionsSection(form);
    makeRegistrySections(form);
    form->addWidget(makeUpdatesSection());
    // Takes up the spare height, so that in a tall sheet the sections stay together at the top
    // instead of spreading out.
    form->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Tooltips of the rows inside are drawn over the whole sheet.
    new HoverTooltipLayer(this);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &SettingsModalView::dismiss);

    connect(m_services.authManager, &AuthManager::changed, this, &SettingsModalView::rebuildAccount);
    if (m_services.updaterService)
        connect(m_services.updaterService, &UpdaterService::canCheckForUpdatesChanged, this, &SettingsModalView::refresh);
    // The coordinator announces before it changes: the sheet redraws once the change is made.
    connect(m_services.openCodeAuthCoordinator, &OpenCodeAuthCoordinator::objectWillChange, this,
            &SettingsModalView::scheduleRefresh);
    connect(m_services.claudeCodeAuthCoordinator, &ClaudeCodeAuthCoordinator::changed, this, &SettingsModalView::refresh);
    connect(m_services.chatBackendSwapState, &ChatBackendSwapState::isSwappingChanged, this, &SettingsModalView::refresh);

    // The sheet's two stored settings follow every writer of their keys (the chat composer, the
    // flags' own setters), on the sheet's thread once the write is done.
    m_storedSettingsObserver = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification,
        [self = QPointer<SettingsModalView>(this)](const QString &, const QVariantMap &userInfo) {
            // The notification arrives for a write to any key. The rest are dropped here, before
            // anything is queued.
            const QString key = userInfo.value(QStringLiteral("key")).toString();
            const bool terminalMode = key == kTerminalModeEnabledKey;
            if (!terminalMode && key != kChatAgentBackendKey)
                return;
            // Posted to the application object, which outlives the sheet. The pointer is tested
            // when the call runs, on the thread where widgets are deleted, so a sheet closed in
            // the meantime is simply skipped.
            QMetaObject::invokeMethod(
                qApp,
                [self, terminalMode] {
                    if (!self)
                        return;
                    // Terminal mode decides only which registry rows show; the backend key affects
                    // the "Run with" row, which refresh() draws.
                    if (terminalMode)
                        self->refreshRegistryRows();
                    else
                        self->refresh();
                },
                Qt::QueuedConnection);
        },
        this);

    // Recorded before the first refresh(), which therefore sees no status change and does not read
    // the reuse flag again; it was read at the top of this constructor.
    m_lastChatGPTStatus = m_services.openCodeAuthCoordinator->chatGPTAuthStatus();
    rebuildAccount();
    refresh();
}

SettingsModalView::~SettingsModalView()
{
    // Ends delivery to the observer's closure. Calls it has already queued may still run, and find
    // their pointer to the sheet null.
    NotificationCenter::defaultCenter().removeObserver(m_storedSettingsObserver);
}

QWidget *SettingsModalView::makeHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(QStringLiteral("Settings"));
    title->setFont(textStyleFont(title->font(), TextStyle::title2, QFont::DemiBold));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"));
    m_doneButton = done;
    connect(done, &QPushButton::clicked, this, &SettingsModalView::dismiss);
    row->addWidget(done, 0, Qt::AlignVCenter);
    return header;
}

QGroupBox *SettingsModalView::makeAccountSection()
{
    QGroupBox *group = formSection(QStringLiteral("Account"));
    m_sections.append(group);
    auto *body = new QWidget;
    // rebuildAccount() finds the body by this name. Only the body's contents are replaced; the
    // section itself stays, so m_accountSection remains valid.
    body->setObjectName(QStringLiteral("accountBody"));
    new QVBoxLayout(body);
    body->layout()->setContentsMargins(0, 0, 0, 0);
    group->layout()->addWidget(body);
    return group;
}

// Runs at construction and whenever the auth manager reports a change. It empties the body and
// fills it for the present user, with the Sign Out button only for a signed-in one.
void SettingsModalView::rebuildAccount()
{
    auto *body = m_accountSection->findChild<QWidget *>(QStringLiteral("accountBody"));
    auto *layout = body->layout();
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes through deleteLater() because the change may arrive while the old Sign Out
    // button is still handling its click.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const std::optional<User> &user = m_services.authManager->user();
    if (!user) {
        layout->addWidget(textLine(QStringLiteral("Not signed in"), kSecondaryText));
        return;
    }
    auto *identity = new QWidget;
    auto *lines = new QVBoxLayout(identity);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(2);
    // A user without a name is shown by e-mail on this line as well as the next.
    QLabel *name = textLine(user->name.value_or(user->email), kPrimaryText);
    name->setFont(textStyleFont(name->font(), TextStyle::subheadline));
    lines->addWidget(name);
    QLabel *email = textLine(user->email, kSecondaryText);
    email->setFont(textStyleFont(email->font(), TextStyle::footnote));
    lines->addWidget(email);
    identity->setAccessibleName(user->name.value_or(user->email) + QStringLiteral(", ") + user->email);
    // Makes the two labels one stop for a screen reader, which speaks the joined name set above.
    readAsOneElement(identity);
    layout->addWidget(identity);

    auto *signOut = new QPushButton(symbolGlyph(QStringLiteral("person.crop.circle.badge.xmark")) + QStringLiteral(" Sign Out"));
    // The visible text begins with a symbol glyph, so the spoken name is given separately, in
    // words alone.
    signOut->setAccessibleName(QStringLiteral("Sign Out"));
    signOut->setAccessibleDescription(QStringLiteral("Sign out of your account"));
    setTextColor(signOut, kRed);
    QPalette palette = signOut->palette();
    // A push button draws its label with ButtonText, a role setTextColor() leaves alone.
    palette.setColor(QPalette::ButtonText, kRed);
    signOut->setPalette(palette);
    m_signOutButton = signOut;
    connect(signOut, &QPushButton::clicked, this, &SettingsModalView::signOut);
    layout->addWidget(signOut);
    layout->setAlignment(signOut, Qt::AlignLeft);
}

void SettingsModalView::signOut()
{
    // A count and not a flag, because the button stays enabled and a second click starts another
    // sign-out before the first has finished.
    ++m_signOutsRunning;
    m_tasks.start([this]() -> QCoro::Task<> {
        // The sign-out belongs to the auth manager: a sheet that goes away stops waiting for
        // it, and it completes there. A failure stays with the auth manager (its error text,
        // the user still signed in), so the sheet closes whatever the outcome.
        co_await unlessCancelled(m_services.authManager->signOut(), m_tasks.token());
        --m_signOutsRunning;
        // Closed on a later turn, outside this task: a presenter may delete the sheet then.
        QTimer::singleShot(0, this, &SettingsModalView::dismiss);
    });
}

void SettingsModalView::makeOwnSubscriptionsSection(QVBoxLayout *form)
{
    // The title is not drawn, but the group still records it, so section() finds this one like the
    // others.
    QGroupBox *group = formSection(QStringLiteral("Bring Your Own Subscription"), false);
    m_sections.append(group);
    // The cast relies on formSection() giving each group a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(group->layout());

    // Header: the section's title with its help symbol, standing where the other sections
    // draw theirs, with the help text as tooltip, help tag and accessibility hint.
    auto *holder = new QWidget;
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(4);
    stack->addWidget(header);
    stack->addWidget(group);
    form->addWidget(holder);
    // Text and symbol alike: small, semibold and dim, a label over the rows rather than a title.
    const auto headerLine = [](const QString &text) {
        QLabel *line = textLine(text, kSecondaryText);
        // Undoes the wrapping that textLine() turns on, so the title and its symbol stay on one
        // line.
        line->setWordWrap(false);
        QFont font = line->font();
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        line->setFont(font);
        return line;
    };
    headerRow->addWidget(headerLine(QStringLiteral("Bring Your Own Subscription")));
    QLabel *help = headerLine(symbolGlyph(QStringLiteral("questionmark.circle")));
    // The header's hint says what the symbol stands for; read alone it would say only "?".
    hideFromAccessibility(help);
    headerRow->addWidget(help);
    headerRow->addStretch(1);
    const QString helpText = QStringLiteral("Enable your own AI subscriptions for Claude Code and ChatGPT.");
    hoverTooltip(header, helpText);
    header->setToolTip(helpText);
    header->setAccessibleDescription(helpText);

    // ChatGPT row.
    QHBoxLayout *chatGPTRow = addRow(layout, 12);
    auto *authenticate = new QPushButton(QStringLiteral("Authenticate with your ChatGPT Subscription"));
    m_authenticateButton = authenticate;
    connect(authenticate, &QPushButton::clicked, this, &SettingsModalView::startChatGPTSignIn);
    chatGPTRow->addWidget(authenticate);
    // The spinner and the Cancel button belong to a sign-in in progress; refresh() shows and hides
    // both.
    m_signInProgress = smallSpinner();
    chatGPTRow->addWidget(m_signInProgress);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancelSignInButton = cancel;
    // Only asks the coordinator to stop. The row changes when the coordinator announces its new
    // state.
    connect(cancel, &QPushButton::clicked, this, [this] { m_services.openCodeAuthCoordinator->cancelAuthentication(); });
    chatGPTRow->addWidget(cancel);
    chatGPTRow->addStretch(1);
    m_chatGPTStatusIcon = statusIcon();
    chatGPTRow->addWidget(m_chatGPTStatusIcon);

    // Claude Code row: installed only through the coordinator's checked installer.
    QHBoxLayout *claudeRow = addRow(layout, 12);
    // This text and the Install button share one place in the row: refresh() shows the text when
    // Claude Code is installed and the button when it is not.
    m_claudeInstalledText = textLine(QStringLiteral("Claude Code Installation"), kPrimaryText);
    m_claudeInstalledText->setWordWrap(false);
    claudeRow->addWidget(m_claudeInstalledText);
    auto *install = new QPushButton(QStringLiteral("Install Claude Code"));
    m_installButton = install;
    // The install runs in the coordinator's own task: closing the sheet leaves it running, and
    // the next sheet shows it.
    connect(install, &QPushButton::clicked, this, [this] { m_services.claudeCodeAuthCoordinator->startInstall(); });
    claudeRow->addWidget(install);
    m_installProgress = smallSpinner();
    claudeRow->addWidget(m_installProgress);
    claudeRow->addStretch(1);
    m_claudeStatusIcon = statusIcon();
    claudeRow->addWidget(m_claudeStatusIcon);

    // "Run with" row.
    QHBoxLayout *runWithRow = addRow(layout, 8);
    m_runWithLabel = textLine(QStringLiteral("Run with"), kPrimaryText);
    m_runWithLabel->setWordWrap(false);
    runWithRow->addWidget(m_runWithLabel);
    runWithRow->addStretch(1);
    m_runWithPicker = new QComboBox;
    m_runWithPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_runWithPicker->setAccessibleName(QStringLiteral("Run with"));
    // refresh() casts the picker's effect to this type without a check, so it must stay a
    // QGraphicsOpacityEffect.
    m_runWithPicker->setGraphicsEffect(new QGraphicsOpacityEffect(m_runWithPicker));
    // activated fires only for a user's pick, so refilling the list in refresh() cannot start a
    // mode change. It also fires when the current entry is picked again.
    connect(m_runWithPicker, &QComboBox::activated, this, [this](int index) {
        if (const auto mode = runWithModeFromRaw(m_runWithPicker->itemData(index).toString()))
            setRunMode(*mode);
    });
    runWithRow->addWidget(m_runWithPicker);
    auto *swapping = new QWidget;
    auto *swappingRow = new QHBoxLayout(swapping);
    swappingRow->setContentsMargins(0, 0, 0, 0);
    // The spinner and its text stand in the row as its own items do, 8 apart.
    swappingRow->setSpacing(8);
    swappingRow->addWidget(smallSpinner());
    QLabel *switching = textLine(QStringLiteral("Switching chat backend…"), kSecondaryText);
    switching->setFont(textStyleFont(switching->font(), TextStyle::footnote));
    swappingRow->addWidget(switching);
    m_swapProgress = swapping;
    runWithRow->addWidget(swapping);

    // The coordinators' message lines.
    for (const QColor &color : {kSecondaryText, kRed, kSecondaryText, kRed}) {
        // One line for each entry of the messages array in refresh(), in the same order: ChatGPT
        // status, ChatGPT error, Claude status, Claude error. The colours above follow that order,
        // so change both lists together.
        QLabel *line = textLine({}, color);
        line->setFont(textStyleFont(line->font(), TextStyle::footnote));
        line->hide();
        m_messageLines.append(line);
        layout->addWidget(line);
    }
}

// The sign-in runs in the coordinator's own task: closing the sheet leaves it waiting for the
// browser, and the next sheet shows it with its Cancel.
void SettingsModalView::startChatGPTSignIn()
{
    m_services.openCodeAuthCoordinator->startAuthentication();
}

// Makes one section for each registry title and one row for each definition in it. The kind of the
// row's model decides whether it is drawn as a switch or a list, and rows that should not show are
// hidden at the end.
void SettingsModalView::makeRegistrySections(QVBoxLayout *form)
{
    using namespace FeatureFlags::UserSettings;
    const QHash<QString, Definitions> registry = allSettings();
    // A QHash has no dependable order, so the sections follow this list and not the hash itself.
    for (const QString &title : settingsScreenSectionOrder(registry)) {
        QGroupBox *group = formSection(title);
        m_sections.append(group);
        for (const auto &definition : registry.value(title)) {
            auto row = std::make_unique<RegistryRow>();
            row->id = definition->id();
            row->section = title;
            row->title = definition->title();
            row->model = definition->makeRow();
            auto *widget = new QWidget;
            auto *lines = new QVBoxLayout(widget);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            // The row lives on the heap, so this pointer and those taken from its model stay good
            // when the row moves into m_registryRows and when that container grows.
            RegistryRow *raw = row.get();
            // A model of neither kind gets no control and no showValue, only its help text if it
            // has one.
            if (auto *toggle = dynamic_cast<ToggleSettingRowView *>(raw->model.get())) {
                auto *box = new ToggleSwitch(raw->title);
                setTextColor(box, kPrimaryText);
                lines->addWidget(box);
                connect(box, &ToggleSwitch::toggled, this, [this, toggle](bool on) {
                    // Writes only a real change. The other rows are then looked at again, since
                    // this switch may be terminal mode, which decides what else is shown.
                    if (toggle->isEnabled() != on) {
                        toggle->setIsEnabled(on);
                        refreshRegistryRows();
                    }
                });
                raw->showValue = [toggle, box] {
                    toggle->appear();
                    // Without the blocker, drawing the stored value would send toggled and run the
                    // handler above as if the user had clicked.
                    const QSignalBlocker blocker(box);
                    box->setChecked(toggle->isEnabled());
                };
            } else if (auto *picker = dynamic_cast<PickerRowView *>(raw->model.get())) {
                auto *line = new QHBoxLayout;
                line->addWidget(textLine(raw->title, kPrimaryText));
                line->addStretch(1);
                auto *combo = new QComboBox;
                combo->addItems(picker->optionLabels());
                combo->setAccessibleName(raw->title);
                line->addWidget(combo);
                lines->addLayout(line);
                // As with the "Run with" list, only a user's pick reaches the model; setting the
                // index from code does not.
                connect(combo, &QComboBox::activated, this, [this, picker](int index) {
                    picker->selectIndex(index);
                    refreshRegistryRows();
                });
                raw->showValue = [picker, combo] {
                    picker->appear();
                    const QSignalBlocker blocker(combo);
                    combo->setCurrentIndex(picker->selectedIndex());
                };
            }
            if (!raw->model->helpText.isEmpty())
                lines->addWidget(textLine(raw->model->helpText, kSecondaryText, TextStyle::footnote));
            raw->widget = widget;
            // Gives the control its stored value before it is first seen.
            if (raw->showValue)
                raw->showValue();
            group->layout()->addWidget(widget);
            m_registryRows.push_back(std::move(row));
        }
        form->addWidget(group);
    }
    refreshRegistryRows();
}

// Sets each row's visibility by its id and the present terminal mode. It can be called at any
// time, and is called after each change the user makes to a registry row.
void SettingsModalView::refreshRegistryRows()
{
    // Terminal mode read from its key each time: the registry's own toggle writes it.
    const bool terminalMode = FeatureFlags::UserSettings::terminalModeEnabled();
    for (const auto &row : m_registryRows) {
        const bool shown = FeatureFlags::UserSettings::settingsScreenShowsRow(row->id, terminalMode);
        // A row coming back into view reads its setting again first, because the value may have
        // changed while it was hidden. isHidden() reports the row's own state, so a row does not
        // count as hidden merely because the whole sheet is off screen.
        if (shown && row->widget->isHidden() && row->showValue)
            row->showValue();
        row->widget->setVisible(shown);
    }
}

QGroupBox *SettingsModalView::makeUpdatesSection()
{
    QGroupBox *group = formSection(QStringLiteral("Updates"));
    m_sections.append(group);
    auto *row = new QHBoxLayout;
    row->addWidget(textLine(QStringLiteral("Version"), kPrimaryText));
    row->addStretch(1);
    QLabel *version = textLine(versionText(), kSecondaryText);
    version->setWordWrap(false);
    row->addWidget(version);
    auto *check = new QPushButton(symbolGlyph(QStringLiteral("arrow.triangle.2.circlepath")) + QStringLiteral(" Check for Updates..."));
    check->setAccessibleName(QStringLiteral("Check for Updates..."));
    m_checkForUpdatesButton = check;
    connect(check, &QPushButton::clicked, this, [this] {
        // Without an updater service refresh() keeps the button disabled; the check here covers a
        // click in that state too.
        if (m_services.updaterService)
            m_services.updaterService->checkForUpdates();
    });
    row->addWidget(check);
    static_cast<QVBoxLayout *>(group->layout())->addLayout(row);
    return group;
}

// An empty part becomes a question mark: a short version of "2.1" with no bundle version reads
// "2.1 (?)", and with neither it reads "? (?)".
QString SettingsModalView::versionText()
{
    auto orQuestionMark = [](const QString &value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    return orQuestionMark(BuildVersion::shortVersion()) + QStringLiteral(" (") + orQuestionMark(BuildVersion::bundleVersion())
           + QLatin1Char(')');
}

// ---- Redrawing ------------------------------------------------------------------------------

void SettingsModalView::scheduleRefresh()
{
    // Several announcements in one turn of the event loop lead to a single redraw.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The timer is tied to the sheet, so a pending redraw is dropped if the sheet is deleted
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so an announcement made during refresh() schedules another
        // one instead of being lost.
        m_refreshPending = false;
        refresh();
    });
}

// Draws all the service-driven widgets from the services' present state. It compares nothing
// except the ChatGPT status and the raw sign-in error, so an extra call does no harm.
void SettingsModalView::refresh()
{
    OpenCodeAuthCoordinator &openCode = *m_services.openCodeAuthCoordinator;
    ClaudeCodeAuthCoordinator &claude = *m_services.claudeCodeAuthCoordinator;

    const ChatGPTAuthStatus status = openCode.chatGPTAuthStatus();
    // On a new status the reuse flag is read again from the defaults. This has to come before the
    // picker is filled below, since the current mode depends on both.
    if (m_lastChatGPTStatus != status) {
        m_lastChatGPTStatus = status;
        reloadReuseGlobalAuthFlag();
    }

    const bool signingIn = openCode.isAuthenticating();
    m_authenticateButton->setEnabled(!signingIn);
    m_signInProgress->setVisible(signingIn);
    m_cancelSignInButton->setVisible(signingIn);
    showStatus(m_chatGPTStatusIcon, isValid(status), QStringLiteral("ChatGPT subscription connected"),
               QStringLiteral("ChatGPT subscription not connected"));

    const bool installed = claude.isInstalled();
    m_claudeInstalledText->setVisible(installed);
    m_installButton->setVisible(!installed);
    // While an install runs the button stays in view but disabled, with the spinner beside it.
    // Once installed, both are hidden and the text takes their place.
    m_installButton->setEnabled(!claude.isInstalling());
    m_installProgress->setVisible(!installed && claude.isInstalling());
    showStatus(m_claudeStatusIcon, installed, QStringLiteral("Claude Code installed"), QStringLiteral("Claude Code not installed"));

    // During a backend swap the row is dimmed and the picker disabled, so no second mode can be
    // picked until the swap ends.
    const bool enabled = !m_services.chatBackendSwapState->isSwapping();
    setTextColor(m_runWithLabel, enabled ? kPrimaryText : kSecondaryText);
    {
        // Keeps the passing selections made by clearing and refilling the list from reaching
        // listeners.
        const QSignalBlocker blocker(m_runWithPicker);
        m_runWithPicker->clear();
        for (const RunWithMode mode : availableRunModes())
            m_runWithPicker->addItem(displayText(mode), toRaw(mode));
        // Selected by stored text, not position, because the entries vary with what is installed
        // and signed in. The list includes the current mode, so there is an entry to find.
        m_runWithPicker->setCurrentIndex(m_runWithPicker->findData(toRaw(currentRunMode())));
    }
    m_runWithPicker->setEnabled(enabled);
    static_cast<QGraphicsOpacityEffect *>(m_runWithPicker->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.6);
    m_swapProgress->setVisible(!enabled);

    // The sign-in error is shown by its category's message; its raw text goes to the log once.
    if (openCode.errorMessage() != m_openCodeRawError) {
        m_openCodeRawError = openCode.errorMessage();
        // The launch arguments as the rest of the editor reads them ("--verbose-user-errors").
        m_openCodeShownError = m_openCodeRawError ? std::optional<QString>(userFacingMessage(
                                                        *m_openCodeRawError, UserFacingErrorCategory::opencodeAuth,
                                                        LaunchEnvironment::arguments()))
                                                  : std::nullopt;
    }
    // The loop below takes as many entries as there are message lines, so this array must hold at
    // least that many, in the order and colours of makeOwnSubscriptionsSection().
    const std::optional<QString> messages[] = {
        openCode.statusMessage(),
        m_openCodeShownError,
        claude.statusMessage(),
        claude.errorMessage(),
    };
    for (int index = 0; index < m_messageLines.size(); ++index) {
        m_messageLines[index]->setText(messages[index].value_or(QString()));
        // A message that is absent hides its line, so no gap is left between the rows and the
        // messages that remain.
        m_messageLines[index]->setVisible(messages[index].has_value());
    }

    // Also disables the button when there is no updater service at all.
    m_checkForUpdatesButton->setEnabled(m_services.updaterService && m_services.updaterService->canCheckForUpdates());
}

// Uses isHidden() and not isVisible(), so the answer is the same while the sheet itself is not on
// screen.
QStringList SettingsModalView::providerMessages() const
{
    QStringList shown;
    for (QLabel *line : m_messageLines) {
        if (!line->isHidden())
            shown.append(line->text());
    }
    return shown;
}

// Titles come in the order the sections were made: Account, Bring Your Own Subscription, the
// registry's, then Updates.
QStringList SettingsModalView::sectionTitles() const
{
    QStringList titles;
    for (QGroupBox *group : m_sections)
        titles.append(group->property(kSectionTitle).toString());
    return titles;
}

// Matches the recorded title exactly and returns the first match, or null when there is none, so
// callers have to check.
QGroupBox *SettingsModalView::section(const QString &title) const
{
    for (QGroupBox *group : m_sections) {
        if (group->property(kSectionTitle).toString() == title)
            return group;
    }
    return nullptr;
}

// Gives the titles of rows that are not hidden, in registry order. Only registry rows are known
// here, so the account, subscription and update sections give an empty list unless a registry
// section shares their title.
QStringList SettingsModalView::shownRowTitles(const QString &sectionTitle) const
{
    QStringList titles;
    for (const auto &row : m_registryRows) {
        if (row->section == sectionTitle && !row->widget->isHidden())
            titles.append(row->title);
    }
    return titles;
}

void SettingsModalView::dismiss()
{
    // A receiver of dismissed may delete the sheet during the signal. The guarded pointer is then
    // null and close() is not called on a destroyed object; if the sheet is still there, it closes
    // itself.
    const QPointer<SettingsModalView> self(this);
    emit dismissed();
    if (self)
        close();
}

void SettingsModalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window can be shown many times, but the provider check is started only on the first. The
    // flag is set before the call, so a show event arriving during it would not start a second.
    if (m_didAppear)
        return;
    m_didAppear = true;
    refreshAgentProviderStatus();
}

} // namespace quorvel
