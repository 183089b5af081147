#pragma once

#include <QToolButton>

namespace quorvel {

// The assets panel's title, which opens the sort menu: "Assets" with a chevron over the count of
// listed assets. It draws no button chrome; while the pointer is over it a faint rounded plate
// lies behind both lines and the chevron shows, so the title reads as a plain heading otherwise.
class AssetsSortHeaderButton : public QToolButton {
    Q_OBJECT
public:
    explicit AssetsSortHeaderButton(QWidget *parent = nullptr);

    void setCount(qsizetype count);
    QString countText() const { return m_countText; }
    bool isHovered() const { return m_hovered; }

    // Where the chevron is drawn, for reading it back from a grab.
    QRect chevronRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    QString m_countText;
    bool m_hovered = false;
};

} // namespace quorvel
