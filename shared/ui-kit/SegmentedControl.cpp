/*
 * Lays checkable push buttons in a row over a painted track and lets an exclusive button group
 * hold the choice. addSegment enters each button in both the layout and the group; a click then
 * reaches segmentChosen through the group's idClicked. Choosing from code goes through setChecked
 * and emits no segmentChosen.
 */
#include "shared/ui-kit/SegmentedControl.h"

#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace quorvel {

namespace {

QString styleColour(const QColor &colour)
{
    // The selection colour comes out as rgba(99,102,110,255); a plain colour name would drop the
    // alpha.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

} // namespace

QColor SegmentedControl::trackColour() { return QColor(255, 255, 255, 20); }

QColor SegmentedControl::selectionColour() { return QColor(99, 102, 110); }

SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // As tall as its segments, however much room the layout offers.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(0);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentChosen);
}

QPushButton *SegmentedControl::addSegment(const QString &label, int id)
{
    auto *segment = new QPushButton(label, this);
    segment->setCheckable(true);
    segment->setFlat(true);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The chosen segment on its plate; the others bare on the track.
    segment->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 3px 10px; color: %1; }"
                                          " QPushButton:checked { background: %2; border-radius: %3px; }")
                               .arg(styleColour(SystemColors::primaryText()), styleColour(selectionColour()))
                               .arg(int(trackRadius) - 1));
    // An id of -1 makes the group assign a negative id of its own.
    m_group->addButton(segment, id);
    layout()->addWidget(segment);
    // The count includes the button just added, so 1 means it is the first.
    if (m_group->buttons().size() == 1)
        segment->setChecked(true);
    return segment;
}

QPushButton *SegmentedControl::segment(int id) const { return static_cast<QPushButton *>(m_group->button(id)); }

void SegmentedControl::setCheckedId(int id)
{
    // An id the group doesn't know leaves the choice as it is.
    if (QAbstractButton *button = m_group->button(id))
        button->setChecked(true);
}

// Painted before the child buttons, so the chosen plate lies on top of the track.
void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), trackRadius, trackRadius);
    painter.fillPath(track, trackColour());
}

} // namespace quorvel
