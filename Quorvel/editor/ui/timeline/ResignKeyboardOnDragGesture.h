#pragma once

#include <QObject>
#include <QPointF>

#include <optional>

class QWidget;

namespace quorvel {

// Takes the keyboard focus from the text field of the application's key window once the user drags
// in the watched widget (or its children) 10 points from the press; other focused controls keep
// it. It only watches: the press, the drag and their own handling are left to the widgets, and the
// drag moves nothing.
class ResignKeyboardOnDragGesture : public QObject {
public:
    static constexpr double minimumDistance = 10;

    // Watches `content` and everything inside it; owned by `content`.
    static ResignKeyboardOnDragGesture *install(QWidget *content);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ResignKeyboardOnDragGesture(QWidget *content);
    void watch(QObject *object);

    QWidget *m_content;
    std::optional<QPointF> m_pressAt; // in global coordinates
};

} // namespace quorvel
