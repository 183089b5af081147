#pragma once

// What the chats and assets accordions show, from the panel model: the chat cards with their
// flags, the assets header's symbol, buttons and status, the progress bar, the empty-state line
// and the external-volume notice. The accordion widgets only place and paint these.

#include "QuorvelDazovUreZezazadi/views/FCPThreadCardRules.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

// "Collapse Chats" while open, "Expand Chats" while closed.
QString accordionHeaderTooltip(const QString &title, bool isExpanded);

// One card of the chats row; a placeholder card has no thread.
struct FCPChatCard {
    std::optional<QUuid> threadID;
    QString title;
    QString subtitle;
    FCPThreadCardFlags flags;
    bool operator==(const FCPChatCard &) const = default;
};
// While the list loads one "Loading chats" card, else one card per thread, else one placeholder.
QList<FCPChatCard> chatsAccordionCards(const QuorvelDazovUreZezazadiModel &model);

// The new-chat button: enabled state and tooltip.
struct FCPNewChatButtonState {
    bool isEnabled = true;
    QString tooltip;
    bool operator==(const FCPNewChatButtonState &) const = default;
};
FCPNewChatButtonState newChatButtonState(const QuorvelDazovUreZezazadiModel &model);

// The assets header.
QString assetsLeadingSymbol(bool isDiscovering, bool isAnalyzing);
bool assetsHeaderIsBusy(const QuorvelDazovUreZezazadiModel &model);

struct FCPAssetsButtonState {
    QString symbol;
    QString text;
    bool isEnabled = true;
    QString tooltip;
    bool operator==(const FCPAssetsButtonState &) const = default;
};
FCPAssetsButtonState assetsRefreshButtonState(const QuorvelDazovUreZezazadiModel &model);
// Stays enabled while an analysis runs, so that it can always stop it.
FCPAssetsButtonState assetsAnalyzeButtonState(const QuorvelDazovUreZezazadiModel &model);

// The thin bar over the tree; absent with nothing in scope or everything analysed.
struct FCPAssetsProgress {
    double fillWidth = 0;
    QString tooltip;
    bool operator==(const FCPAssetsProgress &) const = default;
};
std::optional<FCPAssetsProgress> assetsProgress(qint64 analyzed, qint64 total, double offeredWidth);

// The one line shown in place of the tree when there are no assets to list.
QString assetsEmptyStateText(bool isLibraryWorkspaceReady, bool isDiscovering, bool isRefreshing,
                             const QString &statusText);

// "Some assets are on external volume “X”. …"; none without external volumes.
std::optional<QString> externalVolumeMessage(const QStringList &volumeNames);

} // namespace quorvel
