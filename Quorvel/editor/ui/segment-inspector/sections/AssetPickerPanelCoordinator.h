#pragma once

#include "Quorvel/editor/ui/timeline/AssetPickerCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvel {

// Connects the inspector's "Select Asset" panel to the inspector: the picker reports a choice or
// a cancel here, and the coordinator closes the panel and calls back exactly once. It watches the
// panel's own close (its close button) as a cancel; a choice or a cancel stops watching before it
// closes the panel, so closing by a choice never also reports a cancel.
class SimpleAssetPickerCoordinator : public QObject, public AssetPickerCoordinator {
    Q_OBJECT
public:
    std::function<void(const AssetModel &)> onSelect;
    std::function<void()> onCancel;

    QWidget *panel() const { return m_panel; }
    void setPanel(QWidget *panel);

    void assetPickerDidSelect(const AssetModel &asset) override;
    void assetPickerDidCancel() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closePanel();

    QPointer<QWidget> m_panel;
};

} // namespace quorvel
