/*
 * Works out what the chats and assets accordions display, as plain values computed from the model
 * or from the arguments. The functions take the model as const and keep nothing between calls, so
 * a caller has to ask again after the model changes. Where several conditions hold at once, the
 * order of the tests decides which one the user sees.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAccordionRules.h"

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// The short model label of the active chat's agent, or of the current agent without one.
QString shortModelLabel(const QuorvelDazovUreZezazadiModel &model)
{
    if (const auto active = model.derived().activeChatThread())
        return active->agentBinding.modelShortLabel;
    return model.agentSettings().modelShortLabel;
}

FCPChatCard placeholderCard(QString title, QString subtitle, bool isEnabled)
{
    FCPChatCard card;
    card.title = std::move(title);
    card.subtitle = std::move(subtitle);
    card.flags.isSelected = true;
    card.flags.isEnabled = isEnabled;
    card.flags.isOnlyThread = true;
    return card;
}

// Looks at the half-open range from..to, so an empty range gives false. The default of -1 for
// except matches no index and skips nothing.
bool anyRunning(const QuorvelDazovUreZezazadiModel &model, qsizetype from, qsizetype to, qsizetype except = -1)
{
    const auto &threads = model.chatThreads();
    for (qsizetype i = from; i < to; ++i)
        if (i != except && model.derived().threadHasActiveTurn(threads.at(i).thread.id))
            return true;
    return false;
}

} // namespace

QString accordionHeaderTooltip(const QString &title, bool isExpanded)
{
    return (isExpanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + title;
}

QList<FCPChatCard> chatsAccordionCards(const QuorvelDazovUreZezazadiModel &model)
{
    // Tested before the list itself, so a list that is empty because it is still loading does not
    // offer a new chat.
    if (model.derived().isLoadingChatThreads())
        return {placeholderCard(QStringLiteral("Loading chats"), shortModelLabel(model), false)};
    const auto &threads = model.chatThreads();
    if (threads.isEmpty()) {
        // A block reason disables the placeholder and takes the subtitle; without one the card is
        // enabled and shows the model label there.
        const std::optional<QString> blocked = model.derived().chatCreationBlockedReason();
        return {placeholderCard(blocked ? QStringLiteral("Select library") : QStringLiteral("New chat"),
                                blocked.value_or(shortModelLabel(model)), !blocked)};
    }
    const qsizetype count = threads.size();
    QList<FCPChatCard> cards;
    for (qsizetype index = 0; index < count; ++index) {
        const FCPChatThreadRecord &record = threads.at(index);
        FCPChatCard card;
        card.threadID = record.thread.id;
        card.title = record.thread.title;
        card.subtitle = record.agentBinding.modelShortLabel;
        card.flags.isSelected = model.activeChatThreadID() == record.thread.id;
        card.flags.isBusy = model.derived().threadHasActiveTurn(record.thread.id);
        card.flags.isUnseen = model.unseenChatThreadIDs().contains(record.thread.id);
        card.flags.isOnlyThread = count < 2;
        card.flags.hasThreadsToRight = index < count - 1;
        // A card's own running turn does not stop it from closing the others. With three chats and
        // the middle one running, the first can close neither the others nor those to its right,
        // the middle one can do both, and the last cannot close the others and has none to its
        // right.
        card.flags.canCloseOthers = count >= 2 && !anyRunning(model, 0, count, index);
        card.flags.canCloseToRight = card.flags.hasThreadsToRight && !anyRunning(model, index + 1, count);
        cards.append(card);
    }
    return cards;
}

FCPNewChatButtonState newChatButtonState(const QuorvelDazovUreZezazadiModel &model)
{
    return {model.derived().canCreateChat(), model.derived().chatCreationBlockedReason().value_or(QStringLiteral("New chat"))};
}

QString assetsLeadingSymbol(bool isDiscovering, bool isAnalyzing)
{
    // Discovery wins when both flags are set.
    if (isDiscovering)
        return QStringLiteral("magnifyingglass");
    if (isAnalyzing)
        return QStringLiteral("sparkles");
    return QStringLiteral("waveform.path.ecg");
}

bool assetsHeaderIsBusy(const QuorvelDazovUreZezazadiModel &model)
{
    return model.isRefreshingAssetAnalysis() || model.isDiscoveringAssets() || model.isAnalyzingAssets();
}

FCPAssetsButtonState assetsRefreshButtonState(const QuorvelDazovUreZezazadiModel &model)
{
    // Symbol and text follow discovery, but the enabled state follows isWorkspaceIdle(), so the
    // button can read "Refresh" and still be disabled.
    const bool discovering = model.isDiscoveringAssets();
    return {discovering ? QStringLiteral("stopwatch") : QStringLiteral("arrow.clockwise"),
            discovering ? QStringLiteral("Refreshing…") : QStringLiteral("Refresh"), model.derived().isWorkspaceIdle(),
            QStringLiteral("Re-index media assets in the current Final Cut Library (runs automatically on first connect)")};
}

FCPAssetsButtonState assetsAnalyzeButtonState(const QuorvelDazovUreZezazadiModel &model)
{
    const bool analyzing = model.isAnalyzingAssets();
    return {analyzing ? QStringLiteral("stop.circle") : QStringLiteral("wand.and.stars"),
            analyzing ? QStringLiteral("Stop") : QStringLiteral("Analyze"), analyzing || model.derived().canAnalyzeAssets(),
            analyzing ? QStringLiteral("Stop analyzing — summaries finished so far are kept")
                      : QStringLiteral("Run AI analysis on media assets in the current scope")};
}

std::optional<FCPAssetsProgress> assetsProgress(qint64 analyzed, qint64 total, double offeredWidth)
{
    // Past this test total is at least 1 and greater than analyzed. With 3 of 12 and a width of
    // 200 the fraction is 0.25, the fill is 50 wide and the tooltip reads "3 of 12 assets
    // analyzed".
    if (total < 1 || analyzed >= total)
        return std::nullopt;
    const double fraction = double(analyzed) / double(std::max<qint64>(total, 1));
    return FCPAssetsProgress{offeredWidth * fraction, QString::number(analyzed) + QStringLiteral(" of ") +
                                                          QString::number(total) + QStringLiteral(" assets analyzed")};
}

QString assetsEmptyStateText(bool isLibraryWorkspaceReady, bool isDiscovering, bool isRefreshing,
                             const QString &statusText)
{
    // A missing workspace and running work come before the status text, which is not looked at
    // while any of them applies.
    if (!isLibraryWorkspaceReady)
        return QStringLiteral("Sync a Final Cut Library, Event, or Project to see assets.");
    if (isDiscovering)
        return QStringLiteral("Refreshing assets...");
    if (isRefreshing)
        return QStringLiteral("Syncing assets in scope...");
    const QString status = Text::trimmingWhitespaceAndNewlines(statusText);
    // The status is recognised by its wording, in any letter case. If the text that is passed in
    // gets reworded, the match fails and the status is shown as it is, trimmed.
    if (status.contains(QStringLiteral("No prepared asset manifest yet"), Qt::CaseInsensitive))
        return QStringLiteral("No assets discovered yet.");
    if (status.contains(QStringLiteral("No assets are currently in scope"), Qt::CaseInsensitive))
        return QStringLiteral("No assets found in this scope.");
    if (!status.isEmpty())
        return status;
    return QStringLiteral("No assets are currently in scope.");
}

std::optional<QString> externalVolumeMessage(const QStringList &volumeNames)
{
    if (volumeNames.isEmpty())
        return std::nullopt;
    QStringList quoted;
    for (const QString &name : volumeNames)
        quoted.append(QStringLiteral("“") + name + QStringLiteral("”"));
    // The early return leaves at least one name here, so first() is valid. One name gives
    // "external volume “A”", two give "external volumes “A”, “B”".
    const QString middle = volumeNames.size() == 1 ? QStringLiteral("external volume ") + quoted.first()
                                                   : QStringLiteral("external volumes ") + quoted.join(QStringLiteral(", "));
    return QStringLiteral("Some assets are on ") + middle + QStringLiteral(". Syncing reads them in place and can take a while.");
}

} // namespace quorvel
