#include "Quorvel/companion/screens/StatusScreenModel.h"

namespace quorvel {

namespace {

using Tone = StatusCardModel::Tone;
using Pillar = StatusScreenModel::PillarResult;

struct PillarInfo {
    const char16_t *title;
    const char16_t *descriptor;
    const char16_t *icon;
};

constexpr PillarInfo pillars[] = {
    {u"Final Cut Pro", u"The app you edit in", u"film.fill"},
    {u"Extension", u"Quorvel, inside Final Cut", u"puzzlepiece.extension.fill"},
    {u"Agent", u"Does the editing for you", u"bolt.horizontal.fill"},
    {u"Permission", u"Lets Quorvel control Final Cut", u"lock.shield.fill"},
    {u"Subscription", u"Your AI agent access", u"person.badge.key.fill"},
};

const QString checkingLabel = QStringLiteral("Checking…");

Pillar pillar(const QString &title, Tone tone, const QString &label, std::optional<StatusRemedy> remedy = std::nullopt)
{
    QString icon;
    for (const auto &info : pillars)
        if (QString::fromUtf16(info.title) == title)
            icon = QString::fromUtf16(info.icon);
    StatusCardModel card{title.toLower(), title, StatusScreenModel::descriptor(title), icon, tone, label};
    const bool actionable = remedy.has_value();
    return {std::move(card), actionable, std::move(remedy)};
}

bool isPending(CheckState state) { return state == CheckState::unknown || state == CheckState::checking; }
bool isFailing(CheckState state) { return state == CheckState::warn || state == CheckState::fail; }

} // namespace

QString StatusScreenModel::descriptor(const QString &title)
{
    for (const auto &info : pillars)
        if (QString::fromUtf16(info.title) == title)
            return QString::fromUtf16(info.descriptor);
    return {};
}

bool StatusScreenModel::isFinalCutBlocked() const { return isFailing(m_in.finalCut.finalCutInstalled); }

StatusScreenModel::ExtensionReadiness StatusScreenModel::extensionReadiness() const
{
    const CheckState packaged = m_in.finalCut.extensionPackaged;
    if (packaged != CheckState::pass)
        return isPending(packaged) ? ExtensionReadiness::checking : ExtensionReadiness::notReady;
    const CheckState elected = m_in.finalCut.extensionElected;
    if (isPending(elected))
        return ExtensionReadiness::checking;
    return elected == CheckState::pass ? ExtensionReadiness::ready : ExtensionReadiness::notReady;
}

std::optional<Pillar> StatusScreenModel::chainGate(const QString &title, bool throughExtension) const
{
    if (isFinalCutBlocked())
        return pillar(title, Tone::blocked, QStringLiteral("Requires Final Cut Pro"));
    if (m_in.finalCut.finalCutInstalled != CheckState::pass)
        return pillar(title, Tone::checking, checkingLabel);
    if (!throughExtension)
        return std::nullopt;
    switch (extensionReadiness()) {
    case ExtensionReadiness::checking:
        return pillar(title, Tone::checking, checkingLabel);
    case ExtensionReadiness::notReady:
        return pillar(title, Tone::blocked, QStringLiteral("Requires the extension"));
    case ExtensionReadiness::ready:
        break;
    }
    return std::nullopt;
}

Pillar StatusScreenModel::finalCutPillar() const
{
    const QString title = QStringLiteral("Final Cut Pro");
    const auto &info = m_in.finalCut.finalCutAppInfo;
    switch (m_in.finalCut.finalCutInstalled) {
    case CheckState::unknown:
        return pillar(title, Tone::unknown, checkingLabel);
    case CheckState::checking:
        return pillar(title, Tone::checking, checkingLabel);
    case CheckState::pass:
        if (info && info->majorVersion && *info->majorVersion < FinalCutAppInfo::minimumSupportedMajorVersion)
            return pillar(title, Tone::attention, QStringLiteral("Needs upgrade"),
                          StatusRemedies::finalCutUpdateRemedy(*info));
        if (info && info->shortVersion)
            return pillar(title, Tone::ok, QStringLiteral("Found · ") + *info->shortVersion);
        return pillar(title, Tone::ok, QStringLiteral("Found"));
    case CheckState::warn:
    case CheckState::fail:
        break;
    }
    return pillar(title, Tone::attention, QStringLiteral("Not found"), StatusRemedies::finalCutMissingRemedy());
}

Pillar StatusScreenModel::extensionPillar() const
{
    const QString title = QStringLiteral("Extension");
    if (auto gate = chainGate(title, false))
        return *gate;
    const QString attention = QStringLiteral("Needs attention");
    if (m_in.finalCut.extensionPackaged != CheckState::pass)
        return pillar(title, Tone::attention, attention,
                      StatusRemedies::extensionRemedy(StatusRemedies::extensionNotInstalledMessage));
    switch (m_in.finalCut.extensionElected) {
    case CheckState::pass:
        return pillar(title, Tone::ok, QStringLiteral("Installed"));
    case CheckState::warn:
        return pillar(title, Tone::attention, attention,
                      StatusRemedies::extensionRemedy(StatusRemedies::extensionDifferentCopyMessage));
    case CheckState::fail:
        return pillar(title, Tone::attention, attention,
                      StatusRemedies::extensionRemedy(StatusRemedies::extensionNotInstalledMessage));
    case CheckState::unknown:
    case CheckState::checking:
        break;
    }
    return pillar(title, Tone::checking, checkingLabel);
}

Pillar StatusScreenModel::agentPillar() const
{
    const QString title = QStringLiteral("Agent");
    if (auto gate = chainGate(title, true))
        return *gate;
    for (CheckState state : {m_in.finalCut.brokerRegistration, m_in.finalCut.brokerReachable}) {
        if (isPending(state))
            return pillar(title, Tone::checking, checkingLabel);
        if (isFailing(state))
            return pillar(title, Tone::attention, QStringLiteral("Needs attention"),
                          StatusRemedies::agentRemedy(m_in.agentRegistrationRemedy));
    }
    return pillar(title, Tone::ok, QStringLiteral("Ready"));
}

Pillar StatusScreenModel::permissionPillar() const
{
    const QString title = QStringLiteral("Permission");
    if (auto gate = chainGate(title, true))
        return *gate;
    for (CheckState state : {m_in.finalCut.brokerRegistration, m_in.finalCut.brokerReachable}) {
        if (isPending(state))
            return pillar(title, Tone::checking, checkingLabel);
        if (isFailing(state))
            return pillar(title, Tone::blocked, QStringLiteral("Requires the agent"));
    }
    switch (m_in.finalCut.accessibilityTrusted) {
    case CheckState::unknown:
        return pillar(title, Tone::attention, QStringLiteral("Confirm permission"),
                      StatusRemedies::permissionConfirmRemedy());
    case CheckState::checking:
        return pillar(title, Tone::checking, checkingLabel);
    case CheckState::pass:
        return pillar(title, Tone::ok, QStringLiteral("Granted"));
    case CheckState::warn:
    case CheckState::fail:
        break;
    }
    return pillar(title, Tone::attention, QStringLiteral("Needs permission"), StatusRemedies::permissionRemedy());
}

Pillar StatusScreenModel::agentAccessPillar() const
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    const QString title = QStringLiteral("Subscription");
    switch (m_in.signIn) {
    case Case::authenticated:
        if (m_in.hasReadyProvider())
            return pillar(title, Tone::ok, QStringLiteral("Ready"));
        if (m_in.isRefreshing || isPending(m_in.quorvel) || isPending(m_in.claudeCode) || isPending(m_in.chatGPTCodex))
            return pillar(title, Tone::checking, checkingLabel);
        return pillar(title, Tone::attention, QStringLiteral("Choose an agent"), StatusRemedies::chooseAgentRemedy());
    case Case::expired:
    case Case::failed:
    case Case::missing:
        return pillar(title, Tone::attention, QStringLiteral("Sign in required"), StatusRemedies::signInRemedy());
    case Case::signingIn:
    case Case::signingOut:
    case Case::checking:
        break;
    }
    return pillar(title, Tone::checking, QStringLiteral("Checking sign-in…"));
}

QList<Pillar> StatusScreenModel::pillarResults() const
{
    return {finalCutPillar(), extensionPillar(), agentPillar(), permissionPillar(), agentAccessPillar()};
}

QList<StatusCardModel> StatusScreenModel::cards() const
{
    QList<StatusCardModel> cards;
    for (const auto &result : pillarResults())
        cards.append(result.card);
    return cards;
}

int StatusScreenModel::attentionCount() const
{
    int count = 0;
    for (const auto &card : cards())
        count += card.tone == Tone::attention ? 1 : 0;
    return count;
}

std::optional<StatusRemedy> StatusScreenModel::primaryRemedy() const
{
    for (const auto &result : pillarResults())
        if (result.actionable && result.remedy)
            return result.remedy;
    return std::nullopt;
}

StatusOverview StatusScreenModel::overview() const
{
    const auto all = cards();
    const bool allOk = std::all_of(all.begin(), all.end(), [](const auto &card) { return card.tone == Tone::ok; });
    if (allOk)
        return {StatusOverview::Tone::ready, QStringLiteral("You’re ready to edit"),
                QStringLiteral("In Final Cut Pro, find Quorvel under Window ▸ Extensions ▸ Quorvel."),
                QStringLiteral("checkmark.seal.fill")};
    const int count = attentionCount();
    if (count >= 1)
        return {StatusOverview::Tone::attention, QStringLiteral("Quorvel needs a moment"),
                count == 1 ? QStringLiteral("One thing needs your attention — here’s how to fix it.")
                           : QString::number(count) + QStringLiteral(" things need your attention — here’s how to fix it."),
                QStringLiteral("exclamationmark.triangle.fill")};
    return {StatusOverview::Tone::working, QStringLiteral("Checking Quorvel…"),
            QStringLiteral("Making sure Final Cut Pro, the extension, and an agent subscription are all set."),
            QStringLiteral("ellipsis.circle.fill")};
}

} // namespace quorvel
