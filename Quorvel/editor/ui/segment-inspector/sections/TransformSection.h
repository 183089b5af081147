#pragma once

#include <QWidget>

class QAbstractButton;

namespace quorvel {

class InspectorSliderRow;
class SegmentInspectorView;
namespace InspectorSectionSupport {
class EditTarget;
}

// Where a visual segment sits on the canvas: X and Y shown as 0…1 from the top-left, a uniform
// scale, the rotation and, for video, image and sticker segments, the mirror flags. A released
// slider or a typed value commits "Update Transform"; a flag change commits "Update Flip" a turn
// later unless the store already holds both flags.
class TransformSection : public QWidget {
    Q_OBJECT
public:
    TransformSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    void commitTransform();
    void commitFlip();
    // The commit, also when it runs after its inspector has gone.
    static void commitFlip(const InspectorSectionSupport::EditTarget &target);

    InspectorSliderRow *row(const QString &title) const;
    QAbstractButton *flipButton(bool horizontal) const { return horizontal ? m_flipH : m_flipV; }

private:
    void refresh();
    void flagsChanged();

    SegmentInspectorView &m_view;
    QList<InspectorSliderRow *> m_rows;
    QAbstractButton *m_flipH = nullptr;
    QAbstractButton *m_flipV = nullptr;
    bool m_shownFlipH = false;
    bool m_shownFlipV = false;
};

} // namespace quorvel
