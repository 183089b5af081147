#pragma once

#include <QAbstractButton>
#include <QRgb>

#include <functional>

class QLabel;

namespace quorvel {

// A clickable list row: a tinted chip, a one-line title over a one-line detail, and a chevron
// that brightens while the pointer is over the row. Texts are shown as plain text.
class NavigationRow : public QAbstractButton {
    Q_OBJECT
public:
    NavigationRow(const QString &symbol, QRgb tint, const QString &title, const QString &detail,
                  std::function<void()> onTap, QWidget *parent = nullptr);

    bool hovering() const { return m_hovering; }
    QString titleText() const;
    QString detailText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLook();

    QLabel *m_title;
    QLabel *m_detail;
    QLabel *m_chevron;
    QString m_fullTitle;
    bool m_hovering = false;
};

} // namespace quorvel
