#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMessageBox;

namespace quorvel {

// The page's rendering overlay: the whole page dimmed (black at 0.6) under a rounded panel of a
// spinner over the progress text ("Rendering video..." while there is none). It follows its
// parent's size and takes the clicks meant for what it covers.
class EditorRenderingOverlay : public QWidget {
public:
    static inline const QString defaultText = QStringLiteral("Rendering video...");

    explicit EditorRenderingOverlay(QWidget *parent);

    void setProgressText(const QString &text);
    QString shownText() const;
    // The panel's rectangle in the overlay.
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_panel;
    QLabel *m_text;
};

// The "Render Error" alert: the error in the render category's user-facing words and one "OK",
// after which (or any other close) `onDismiss` runs. Window-modal over `parent`.
QMessageBox *presentRenderErrorAlert(const QString &error, std::function<void()> onDismiss, QWidget *parent);

} // namespace quorvel
