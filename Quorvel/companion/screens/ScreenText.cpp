/*
 * Turns dates, counts and activity events into the short strings, symbols and tints that screens
 * show. The text functions hold no state and take `now` as a parameter where time matters, so rows
 * built with one `now` agree with each other. The section label gets its look from plainLabel and
 * then adjusts it.
 */
#include "Quorvel/companion/screens/ScreenText.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "platform/foundation/LocaleDateText.h"
#include "shared/ui-kit/Theme.h"

#include <QLabel>

namespace quorvel {

QString relativeUpdatedText(const std::optional<QDateTime> &date, const QDateTime &now)
{
    // A date that is present but invalid counts as no date.
    if (!date || !date->isValid())
        return QStringLiteral("Never updated");
    return QStringLiteral("Updated ") + relativeTimeText(*date, now);
}

QString threadCountText(int count)
{
    return count == 1 ? QStringLiteral("1 thread") : QString::number(count) + QStringLiteral(" threads");
}

QString activitySubtitle(const FinalCutActivityEvent &event, const QDateTime &now)
{
    return event.workspaceName + QStringLiteral(" · ") + relativeTimeText(event.timestamp, now);
}

QString activitySymbol(FinalCutActivityKind kind)
{
    // With no default case, a compiler can warn when a new kind is left out; timelineProposed
    // breaks to the return below, which any unlisted value would reach too.
    switch (kind) {
    case FinalCutActivityKind::chat:
        return QStringLiteral("bubble.left.fill");
    case FinalCutActivityKind::assetAnalysis:
        return QStringLiteral("photo.stack.fill");
    case FinalCutActivityKind::workspaceCreated:
        return QStringLiteral("folder.fill.badge.plus");
    case FinalCutActivityKind::timelineProposed:
        break;
    }
    return QStringLiteral("film.stack.fill");
}

QRgb activityTint(FinalCutActivityKind kind)
{
    switch (kind) {
    case FinalCutActivityKind::chat:
        return Theme::Palette::purple;
    case FinalCutActivityKind::assetAnalysis:
        return Theme::Palette::cyan;
    case FinalCutActivityKind::workspaceCreated:
        return Theme::Palette::green;
    case FinalCutActivityKind::timelineProposed:
        break;
    }
    return Theme::Palette::orange;
}

QString uppercaseSectionText(const QString &text) { return text.toUpper(); }

QLabel *uppercaseSectionLabel(const QString &text, QRgb colour)
{
    QLabel *label = plainLabel(uppercaseSectionText(text), Theme::Fonts::overline, colour);
    // Spacing is set on a copy of the font, which has to be given back to the label to take
    // effect.
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    label->setFont(font);
    label->setWordWrap(false);
    return label;
}

} // namespace quorvel
