#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QRgb>
#include <QTimer>

#include <functional>

class QLabel;

namespace quorvel {

// A clickable list row: a tinted chip, a one-line title over a one-line detail, and a chevron
// that brightens while the pointer is over the row, easing in and out with the hover timing.
// Texts are shown as plain text.
class NavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    NavigationRow(const QString &symbol, QRgb tint, const QString &title, const QString &detail,
                  std::function<void()> onTap, QWidget *parent = nullptr);

    bool hovering() const { return m_hovering; }
    // How far the hover look has come: 0 at rest, 1 under the pointer.
    double hover() const { return m_hover.value(); }
    QString titleText() const;
    QString detailText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovering(bool hovering);
    void updateLook();

    QLabel *m_title;
    QLabel *m_detail;
    QLabel *m_chevron;
    QString m_fullTitle;
    bool m_hovering = false;
    AnimatedValue m_hover{0};
    QTimer m_frames;
};

} // namespace quorvel
