#include "Quorvel/editor/ui/inspector/InspectorTabPicker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

const QColor pickerTrack(255, 255, 255, 20);
const QColor pickerSelection(99, 102, 110);

} // namespace

InspectorTabPicker::InspectorTabPicker(EditorStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("paneTabPicker"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        if (field == u"inspectorTab")
            update();
    });
}

QString InspectorTabPicker::label(Tab tab)
{
    switch (tab) {
    case Tab::inspector:
        return QStringLiteral("Inspector");
    case Tab::assets:
        return QStringLiteral("Assets");
    case Tab::files:
        return QStringLiteral("Files");
    }
    return {};
}

QRect InspectorTabPicker::segmentRect(Tab tab) const
{
    const int index = int(tab);
    const int left = width() * index / 3;
    const int right = width() * (index + 1) / 3;
    return QRect(left, 0, right - left, height()).adjusted(2, 2, -2, -2);
}

void InspectorTabPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(track, pickerTrack);
    for (const Tab tab : tabs) {
        const QRect segment = segmentRect(tab);
        const bool selected = m_store.inspectorTab() == tab;
        if (selected) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(segment), 5, 5);
            painter.fillPath(fill, pickerSelection);
        }
        QColor ink = palette().color(QPalette::WindowText);
        if (!selected)
            ink.setAlphaF(0.7f);
        painter.setPen(ink);
        painter.drawText(segment, Qt::AlignCenter, label(tab));
    }
}

void InspectorTabPicker::mousePressEvent(QMouseEvent *event)
{
    for (const Tab tab : tabs) {
        if (!segmentRect(tab).adjusted(-2, -2, 2, 2).contains(event->position().toPoint()))
            continue;
        if (m_store.inspectorTab() != tab)
            m_store.setInspectorTab(tab);
        return;
    }
}

} // namespace quorvel
