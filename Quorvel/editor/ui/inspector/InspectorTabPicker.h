#pragma once

#include "Quorvel/editor/store/EditorStore.h"

#include <QWidget>

namespace quorvel {

// The pane's segmented picker of "Inspector", "Assets" and "Files": the selected segment drawn
// filled, a click on another writes the store's inspector tab directly (no undoable edit).
class InspectorTabPicker : public QWidget {
    Q_OBJECT
public:
    using Tab = EditorStore::InspectorTab;

    explicit InspectorTabPicker(EditorStore &store, QWidget *parent = nullptr);

    static QString label(Tab tab);
    static constexpr Tab tabs[] = {Tab::inspector, Tab::assets, Tab::files};
    // The segment a tab is drawn in.
    QRect segmentRect(Tab tab) const;

    QSize sizeHint() const override { return {240, 24}; }
    QSize minimumSizeHint() const override { return {150, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    EditorStore &m_store;
};

} // namespace quorvel
