#pragma once

#include <QAbstractButton>
#include <QImage>

namespace quorvel {

class EditorStore;

// The small rounded "Add" button that adds one empty track next to the first visible track, as
// one undoable "Add Track" edit of the store.
class AddTrackButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 8;
    static constexpr int minimumHeight = 28;
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 6;
    // The shadow falls a point below and spreads two: the widget keeps that room under the body.
    static constexpr int shadowRoom = 3;

    explicit AddTrackButton(EditorStore &store, QWidget *parent = nullptr);

    void addTrack();

    QSize sizeHint() const override;
    // The rounded body the look fills; the rest of the widget is the shadow's room.
    QRect bodyRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void paintLook(QImage &layer) const;
    static QImage shadowOf(const QImage &layer, double opacity, double radius);

    EditorStore &m_store;
};

} // namespace quorvel
