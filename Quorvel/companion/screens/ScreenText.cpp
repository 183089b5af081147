#include "Quorvel/companion/screens/ScreenText.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "platform/foundation/LocaleDateText.h"
#include "shared/ui-kit/Theme.h"

#include <QLabel>

namespace quorvel {

QString relativeTimeText(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.secsTo(now);
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    struct Unit {
        qint64 seconds;
        RelativeUnit unit;
    };
    static constexpr Unit units[] = {
        {365 * 86400, RelativeUnit::year}, {30 * 86400, RelativeUnit::month}, {7 * 86400, RelativeUnit::week},
        {86400, RelativeUnit::day},        {3600, RelativeUnit::hour},        {60, RelativeUnit::minute},
    };
    qint64 count = magnitude;
    RelativeUnit unit = RelativeUnit::second;
    for (const auto &candidate : units) {
        if (magnitude >= candidate.seconds) {
            count = magnitude / candidate.seconds;
            unit = candidate.unit;
            break;
        }
    }
    return abbreviatedRelativeText(count, unit, seconds >= 0);
}

QString relativeUpdatedText(const std::optional<QDateTime> &date, const QDateTime &now)
{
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
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    label->setFont(font);
    label->setWordWrap(false);
    return label;
}

} // namespace quorvel
