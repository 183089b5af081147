#pragma once

#include <QPushButton>

namespace quorvel {

// A push button as wide as its title and its inset on each side: the style's least push-button
// width (80) would make a one-letter toggle or a short link as wide as a dialog's button and push
// a row of them past a narrow pane. Made checkable it is a toggle drawn as a button: on, it is
// the accent plate with a white title (the style's sunken look barely differs from off over the
// dark inspector).
class InspectorTitleButton : public QPushButton {
    Q_OBJECT
public:
    // The inset of a bordered button; a borderless one draws its title closer to its edges.
    static constexpr int borderedInset = 10;
    static constexpr int borderlessInset = 4;
    static constexpr double onCornerRadius = 5;

    InspectorTitleButton(const QString &title, int inset, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_inset;
};

} // namespace quorvel
