#pragma once

// How a chat thread card looks and which of its actions it offers, from the flags the chats
// accordion passes; the card widget paints from these and keeps only its hover and dialog state.

#include <QColor>
#include <QList>
#include <QString>

namespace quorvel {

struct FCPThreadCardFlags {
    bool isSelected = false;
    bool isEnabled = true;
    bool isBusy = false;
    bool isUnseen = false;
    bool isOnlyThread = false;
    bool hasThreadsToRight = false;
    bool canCloseOthers = false;
    bool canCloseToRight = false;
};

// The only thread, a running one or a disabled card cannot be closed.
bool isClosable(const FCPThreadCardFlags &flags);

struct FCPThreadCardLook {
    double fillOpacity = 0;
    double glowOpacity = 0;
    double glowRadius = 0;
    QColor border;
    bool titleIsPrimary = false;
    bool showsUnseenDot = false;
    bool showsSpinner = false;
    double opacity = 1;
    QString tooltip;
};
FCPThreadCardLook threadCardLook(const FCPThreadCardFlags &flags, const QString &title, const QColor &accent);

enum class FCPThreadCardAction { rename, close, closeOthers, closeToRight };

struct FCPThreadCardMenuEntry {
    FCPThreadCardAction action = FCPThreadCardAction::rename;
    QString title;
    QString symbol;
    bool isEnabled = true;
    bool dividerBefore = false;
    bool operator==(const FCPThreadCardMenuEntry &) const = default;
};
// "Close" asks for confirmation first; the other entries act at once.
QList<FCPThreadCardMenuEntry> threadCardMenu(const FCPThreadCardFlags &flags);

// The close button shows only while the card is hovered and closable.
bool showsCloseButton(const FCPThreadCardFlags &flags, bool isHovered);

inline constexpr int threadCardFaceWidth = 140;
inline constexpr int threadCardHeight = 36;
inline constexpr int threadCardWidth = threadCardFaceWidth + 16;

} // namespace quorvel
