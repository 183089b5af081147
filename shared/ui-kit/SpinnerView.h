#pragma once

// The small indeterminate spinner as a widget of its own, turning while it is shown.

#include <QColor>
#include <QWidget>

class QTimer;

namespace quorvel {

class SpinnerView : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerView(int diameter = 14, QColor color = QColor(195, 198, 220), QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer *m_timer;
};

} // namespace quorvel
