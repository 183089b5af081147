#pragma once

#include <QAbstractButton>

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

    explicit AddTrackButton(EditorStore &store, QWidget *parent = nullptr);

    void addTrack();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    EditorStore &m_store;
};

} // namespace quorvel
