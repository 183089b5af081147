/*
 * Shows the account state, provider checks and provider switches by building the whole page anew
 * from members. The auth model's stateChanged signal leads straight to rebuild; appear loads the
 * switches and starts refreshProviderState, which rebuilds once before its checks and once after
 * them. Switch changes go the other way, through setProviderVisible to the shared defaults. Since
 * rebuild replaces the widgets, no pointer to one may be kept across it; what must last belongs in
 * the members.
 */
#include "Quorvel/companion/screens/SettingsView.h"

#include "Quorvel/companion/screens/ProviderVisibility.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/ToggleSwitch.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/agents/ClaudeCodeInstaller.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>

namespace quorvel {

SettingsChecks SettingsChecks::standard()
{
    SettingsChecks checks;
    checks.chatGPTStatus = [](const QDateTime &now) { return OpenCodeAuthService::chatGPTAuthStatus(now); };
    // The lookup goes through BlockingExecutor and comes back as a task, so the caller awaits it
    // rather than waiting in place.
    checks.locateClaude = [](CancellationToken token) {
        return BlockingExecutor::shared().runBlocking([] { return ClaudeCodeInstaller::locateClaudeBinary(); },
                                                      std::move(token));
    };
    return checks;
}

namespace {

QGroupBox *section(const QString &header)
{
    auto *group = new QGroupBox(header);
    // A layout made with a parent installs itself, which is what lets rebuild fetch it from
    // layout() and cast it to QVBoxLayout.
    new QVBoxLayout(group);
    return group;
}

QWidget *statusRow(const QString &label, bool good, const QString &goodText, const QString &badText)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(plainLabel(label, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary));
    layout->addStretch(1);
    const QRgb colour = (good ? SystemColors::green() : SystemColors::red()).rgb();
    auto *value = plainLabel(symbolGlyph(good ? QStringLiteral("checkmark.circle.fill")
                                              : QStringLiteral("xmark.circle.fill")) +
                                 QLatin1Char(' ') + (good ? goodText : badText),
                             Theme::Fonts::body, colour);
    // Gives each value a findable name made from its label, such as status:ChatGPT.
    value->setObjectName(QStringLiteral("status:") + label);
    value->setWordWrap(false);
    layout->addWidget(value);
    return row;
}

} // namespace

SettingsView::SettingsView(QuorvelWorkflowAuthModel &auth, std::function<void(NavItem)> selectPage,
                           SettingsChecks checks, QWidget *parent)
    : PageScaffold(parent), m_auth(auth), m_selectPage(std::move(selectPage)), m_checks(std::move(checks))
{
    connect(&m_auth, &QuorvelWorkflowAuthModel::stateChanged, this, &SettingsView::rebuild);
    // The first build shows the members' initial values: both switches on and no Claude Code path;
    // appear brings the real ones.
    rebuild();
}

void SettingsView::appear()
{
    loadProviderVisibility();
    // Started in m_tasks, whose end also ends the check, so the task does not outlive the page it
    // captures.
    m_tasks.start([this] { return refreshProviderState(); });
}

void SettingsView::loadProviderVisibility()
{
    m_claudeVisible = ProviderVisibility::isVisible(QString::fromLatin1(ProviderVisibility::claudeCodeKey));
    m_chatGPTVisible = ProviderVisibility::isVisible(QString::fromLatin1(ProviderVisibility::chatGPTKey));
    rebuild();
}

// Stores any key, but mirrors only the two known ones in members. No rebuild follows: the switch
// that was pressed already shows the new state, and replacing it would happen inside its own
// toggled signal.
void SettingsView::setProviderVisible(bool visible, const QString &key)
{
    ProviderVisibility::setVisible(visible, key);
    if (key == QLatin1String(ProviderVisibility::claudeCodeKey))
        m_claudeVisible = visible;
    else if (key == QLatin1String(ProviderVisibility::chatGPTKey))
        m_chatGPTVisible = visible;
}

QCoro::Task<void> SettingsView::refreshProviderState()
{
    // Set before rebuild, which reads it to disable the refresh button for the time of the check.
    m_refreshing = true;
    rebuild();
    m_chatGPTStatus = m_checks.chatGPTStatus ? m_checks.chatGPTStatus(QDateTime::currentDateTimeUtc())
                                             : ChatGPTAuthStatus::missing();
    // The result stays local during the wait, so a rebuild in between still shows the previous
    // path. It stays empty when no locateClaude is given, which reads as not installed.
    std::optional<QString> path;
    if (m_checks.locateClaude) {
        QCoro::Task<std::optional<QString>> locating = m_checks.locateClaude(m_tasks.token());
        path = co_await std::move(locating);
    }
    // The wait may have ended because the page is going; nothing is stored, rebuilt or signalled
    // after that.
    if (m_tasks.token().isCancelled())
        co_return;
    m_claudeCodePath = std::move(path);
    m_refreshing = false;
    rebuild();
    emit providerStateChanged();
}

void SettingsView::rebuild()
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    clearContent();
    auto *account = section(QStringLiteral("Quorvel Account"));
    auto *accountRows = static_cast<QVBoxLayout *>(account->layout());
    switch (m_auth.state().kind) {
    case Case::authenticated: {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(QStringLiteral("Account"), Theme::Fonts::bodyMedium, Theme::Colors::textPrimary));
        row->addStretch(1);
        const auto &snapshot = m_auth.snapshot();
        // Being authenticated does not guarantee a snapshot here, so a fixed text stands in for
        // the address.
        auto *email = plainLabel(snapshot ? snapshot->email : QStringLiteral("Signed in"), Theme::Fonts::body,
                                 Theme::Colors::textSecondary);
        email->setObjectName(QStringLiteral("accountValue"));
        row->addWidget(email);
        accountRows->addLayout(row);
        accountRows->addWidget(new AppButton(QStringLiteral("Sign Out"),
                                             QStringLiteral("rectangle.portrait.and.arrow.right"),
                                             AppButtonKind::danger, AppButtonSize::medium, false,
                                             [this] { m_auth.signOut(); }));
        break;
    }
    case Case::signingIn:
    case Case::signingOut:
    // The three in-between states share one row, with no button to press until the state settles.
    case Case::checking: {
        auto *row = new QHBoxLayout;
        row->addWidget(smallProgressIndicator());
        row->addWidget(plainLabel(QStringLiteral("Checking Quorvel account…"), Theme::Fonts::body,
                                  Theme::Colors::textSecondary),
                       1);
        accountRows->addLayout(row);
        break;
    }
    case Case::expired:
    case Case::failed:
    case Case::missing:
        accountRows->addWidget(new AppButton(QStringLiteral("Open Account"), QStringLiteral("person.crop.circle"),
                                             AppButtonKind::secondary, AppButtonSize::medium, false, [this] {
                                                 if (m_selectPage)
                                                     m_selectPage(NavItem::of(NavItem::Page::account));
                                             }));
        break;
    }
    addContent(account);

    auto *subscriptions = section(QStringLiteral("Bring Your Own Subscription"));
    auto *subscriptionRows = static_cast<QVBoxLayout *>(subscriptions->layout());
    // Only a valid sign-in counts as connected; every other kind shows the same status and the
    // hint below.
    const bool chatGPTValid = m_chatGPTStatus.kind == ChatGPTAuthStatus::Kind::valid;
    subscriptionRows->addWidget(
        statusRow(QStringLiteral("ChatGPT"), chatGPTValid, QStringLiteral("Connected"), QStringLiteral("Not connected")));
    subscriptionRows->addWidget(statusRow(QStringLiteral("Claude Code"), m_claudeCodePath.has_value(),
                                          QStringLiteral("Installed"), QStringLiteral("Not installed")));
    auto *refresh = new AppButton(QStringLiteral("Refresh Provider Status"), QStringLiteral("arrow.clockwise"),
                                  AppButtonKind::secondary, AppButtonSize::medium, false, [this] {
                                      m_tasks.start([this] { return refreshProviderState(); });
                                  });
    refresh->setEnabled(!m_refreshing);
    subscriptionRows->addWidget(refresh);
    if (!chatGPTValid)
        subscriptionRows->addWidget(plainLabel(
            QStringLiteral("Connect ChatGPT from the Final Cut extension. Its broker owns the secure browser sign-in "
                           "flow."),
            Theme::Fonts::caption, Theme::Colors::textSecondary));
    addContent(subscriptions);

    auto *providers = section(QStringLiteral("Show Providers"));
    auto *providerRows = static_cast<QVBoxLayout *>(providers->layout());
    const auto addSwitch = [this, providerRows](const QString &title, bool on, const char *key) {
        auto *toggle = new ToggleSwitch(title);
        // Set before the connection is made: a new switch going from off to on emits toggled,
        // which would write the loaded value straight back to the defaults.
        toggle->setChecked(on);
        toggle->setObjectName(QString::fromLatin1(key));
        // `key` is captured as a bare pointer, which works because the arguments are constants
        // with static lifetime; a temporary string's characters would be gone by the time of the
        // press.
        connect(toggle, &QCheckBox::toggled, this,
                [this, key](bool checked) { setProviderVisible(checked, QString::fromLatin1(key)); });
        providerRows->addWidget(toggle);
    };
    addSwitch(QStringLiteral("Claude Code (Recommended model: Opus)"), m_claudeVisible, ProviderVisibility::claudeCodeKey);
    addSwitch(QStringLiteral("ChatGPT Codex (Recommended model: Terra)"), m_chatGPTVisible,
              ProviderVisibility::chatGPTKey);
    providerRows->addWidget(
        plainLabel(QStringLiteral("Quorvel is always available."), Theme::Fonts::caption, Theme::Colors::textSecondary));
    addContent(sectionWithFooter(providers, QStringLiteral("These switches control which providers appear in the Final "
                                                           "Cut agent menu. Existing threads are unchanged.")));
}

} // namespace quorvel
