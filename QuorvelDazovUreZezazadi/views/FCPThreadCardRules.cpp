/*
 * Turns a card's flags into its paint values, its menu entries and the visibility of its close
 * button. Every result depends only on the arguments, with no state kept between calls. The menu
 * and the hover button both ask isClosable, so the two offer closing under the same condition.
 */
#include "QuorvelDazovUreZezazadi/views/FCPThreadCardRules.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

namespace quorvel {

bool isClosable(const FCPThreadCardFlags &flags) { return !flags.isOnlyThread && !flags.isBusy && flags.isEnabled; }

FCPThreadCardLook threadCardLook(const FCPThreadCardFlags &flags, const QString &title, const QColor &accent)
{
    FCPThreadCardLook look;
    QColor border = accent;
    // Selection wins over unseen for the fill, glow and border, but the dot and the primary title
    // are set separately below: a card that is both gets the 0.12 fill and still shows its dot.
    if (flags.isSelected) {
        look.fillOpacity = 0.12;
        look.glowOpacity = 0.10;
        look.glowRadius = 4;
        border.setAlphaF(0.45f);
    } else if (flags.isUnseen) {
        look.fillOpacity = 0.085;
        look.glowOpacity = 0.06;
        look.glowRadius = 3;
        border.setAlphaF(0.24f);
    } else {
        look.fillOpacity = 0.045;
        look.glowOpacity = 0.06;
        look.glowRadius = 3;
        border = whiteAt(0.06);
    }
    look.border = border;
    look.titleIsPrimary = flags.isSelected || flags.isUnseen;
    look.showsUnseenDot = flags.isUnseen;
    look.showsSpinner = flags.isBusy;
    look.opacity = flags.isEnabled ? 1 : 0.68;
    look.tooltip = flags.isBusy ? QStringLiteral("This chat is running") : title;
    return look;
}

QList<FCPThreadCardMenuEntry> threadCardMenu(const FCPThreadCardFlags &flags)
{
    QList<FCPThreadCardMenuEntry> entries;
    entries.append({FCPThreadCardAction::rename, QStringLiteral("Rename"), QStringLiteral("pencil"),
                    flags.isEnabled && !flags.isBusy});
    // The divider belongs before the first closing entry. Close takes it when the card is
    // closable, otherwise Close Others does, so the menu has exactly one.
    bool divider = true;
    if (isClosable(flags)) {
        entries.append({FCPThreadCardAction::close, QStringLiteral("Close"), QStringLiteral("xmark"), true, divider});
        divider = false;
    }
    entries.append({FCPThreadCardAction::closeOthers, QStringLiteral("Close Others"), QStringLiteral("xmark.circle"),
                    flags.isEnabled && flags.canCloseOthers, divider});
    entries.append({FCPThreadCardAction::closeToRight, QStringLiteral("Close to the Right"),
                    QStringLiteral("xmark.rectangle"),
                    flags.hasThreadsToRight && flags.canCloseToRight && flags.isEnabled});
    return entries;
}

bool showsCloseButton(const FCPThreadCardFlags &flags, bool isHovered) { return isHovered && isClosable(flags); }

} // namespace quorvel
