#pragma once

#include <QColor>
#include <QLabel>

namespace quorvel {

// A value text that acts as a link: at most a number of lines at its width (a longer text keeps
// its first lines and ends the last one with "…"), selectable, and under the pointer drawn in
// the accent colour and underlined. A click that selects nothing is `clicked`. Only the colour
// and the underline follow the pointer; the cursor stays the platform's.
class InspectorLinkText : public QLabel {
    Q_OBJECT
public:
    InspectorLinkText(int maximumLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    bool isHovering() const { return m_isHovering; }
    // The ink away from the pointer (the accent colour is the ink under it).
    void setRestingColour(const QColor &colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovering(bool hovering);
    void refreshLook();
    void refreshShownText();
    QString cappedText(int width) const;

    QString m_fullText;
    int m_maximumLines;
    QColor m_restingColour;
    bool m_isHovering = false;
    bool m_pressed = false;
};

} // namespace quorvel
