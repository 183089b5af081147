/*
 * Takes the picker's answer, lets go of the panel and closes it before the matching callback runs;
 * a panel that closes on its own arrives through the event filter instead and counts as a cancel.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/AssetPickerPanelCoordinator.h"

#include <QEvent>

namespace quorvel {

void SimpleAssetPickerCoordinator::setPanel(QWidget *panel)
{
    if (m_panel)
        m_panel->removeEventFilter(this);
    m_panel = panel;
    if (m_panel)
        m_panel->installEventFilter(this);
}

void SimpleAssetPickerCoordinator::closePanel()
{
    if (!m_panel)
        return;
    // The member is cleared before close(), so a call that comes in while the panel is closing
    // finds no panel and returns early.
    QPointer<QWidget> panel = m_panel;
    panel->removeEventFilter(this);
    m_panel = nullptr;
    panel->close();
}

void SimpleAssetPickerCoordinator::assetPickerDidSelect(const AssetModel &asset)
{
    closePanel();
    if (onSelect)
        onSelect(asset);
}

void SimpleAssetPickerCoordinator::assetPickerDidCancel()
{
    closePanel();
    if (onCancel)
        onCancel();
}

bool SimpleAssetPickerCoordinator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::Close) {
        // The panel closes by itself (its close button): a cancel.
        m_panel->removeEventFilter(this);
        m_panel = nullptr;
        if (onCancel)
            onCancel();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
