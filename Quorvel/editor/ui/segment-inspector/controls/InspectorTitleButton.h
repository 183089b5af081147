#pragma once

#include <QPushButton>

namespace quorvel {

// A push button as wide as its title and its inset on each side: the style's least push-button
// width (80) would make a one-letter toggle or a short link as wide as a dialog's button and push
// a row of them past a narrow pane.
class InspectorTitleButton : public QPushButton {
    Q_OBJECT
public:
    // The inset of a bordered button; a borderless one draws its title closer to its edges.
    static constexpr int borderedInset = 10;
    static constexpr int borderlessInset = 4;

    InspectorTitleButton(const QString &title, int inset, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_inset;
};

} // namespace quorvel
