/*
 * Lays out a fixed card for one unreadable project: title, folder name, reason and a row of three
 * buttons. The card performs no action itself; each button runs the callback handed in at
 * construction, and the project record is kept for callers to read back.
 */
#include "Quorvel/editor/ui/project-picker/DamagedProjectCard.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "shared/ui-kit/ContinuousCorners.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

using namespace PickerPainting;

DamagedProjectCard::DamagedProjectCard(ProjectManagerService::DamagedProject project, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_project(std::move(project))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    QLabel *title = pickerLabel(QStringLiteral("Damaged project"), 15, QFont::DemiBold, red());
    title->setObjectName(QStringLiteral("damagedTitle"));
    column->addWidget(title);
    // Only the last part of the path is shown, "Film" for "/work/Film". The member is read because
    // the parameter has been moved from.
    QLabel *folder = pickerLabel(QFileInfo(m_project.workspaceFolder).fileName(), 12, QFont::Medium, white(0.7));
    folder->setObjectName(QStringLiteral("damagedFolder"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(folder);
    QLabel *reason = pickerLabel(m_project.reason, 12, QFont::Normal, white(0.55));
    reason->setObjectName(QStringLiteral("damagedReason"));
    reason->setWordWrap(true);
    column->addWidget(reason);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Each button owns its callback through the lambda connected to it, so the callbacks outlive
    // the `actions` parameter.
    const auto button = [this](const QString &text, const char *name, std::function<void()> action) {
        auto *made = new QPushButton(text, this);
        made->setObjectName(QString::fromLatin1(name));
        connect(made, &QPushButton::clicked, this, [action = std::move(action)] {
            // A callback may be left unset; calling an empty std::function would throw.
            if (action)
                action();
        });
        return made;
    };
    m_reveal = button(QStringLiteral("Show Folder"), "damagedReveal", std::move(actions.onReveal));
    m_duplicate = button(QStringLiteral("Duplicate Folder"), "damagedDuplicate", std::move(actions.onDuplicate));
    m_delete = button(QStringLiteral("Delete"), "damagedDelete", std::move(actions.onDelete));
    buttons->addWidget(m_reveal);
    buttons->addWidget(m_duplicate);
    // Pushes Delete to the right edge, apart from the two other buttons.
    buttons->addStretch(1);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
}

void DamagedProjectCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(red(0.6), 1));
    painter.setBrush(white(0.04));
    // The inset of half a pixel keeps the border of width 1 from being cut at the card's edges.
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12));
}

} // namespace quorvel
