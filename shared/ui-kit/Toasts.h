#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

class ShadowUnderlay;

enum class ToastKind { info, success, warning, error };

// A transient notice.
struct Toast {
    QUuid id;
    ToastKind kind = ToastKind::info;
    QString title;
    std::optional<QString> message;
    bool operator==(const Toast &) const = default;
};

// The symbol and colour of each kind.
QString toastSymbol(ToastKind kind);
QRgb toastColour(ToastKind kind);

// The current toasts, oldest first: a shown toast is appended and dismissed by itself after
// lifetime (3.6 s) on the process clock, or earlier by its close button. Dismissal is by id,
// so closing twice or just before the timer is harmless. Lives on the main thread; timers that
// fire elsewhere hop here.
class ToastCenter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds lifetime{3600};

    explicit ToastCenter(QObject *parent = nullptr);

    const QList<Toast> &toasts() const { return m_toasts; }
    QUuid showToast(ToastKind kind, const QString &title, const std::optional<QString> &message = std::nullopt);
    void dismissToast(const QUuid &id);

signals:
    void toastsChanged();

private:
    QList<Toast> m_toasts;
};

// One toast: the kind's chip, the title and the wrapping message, and a close button; 330 wide.
class ManagerToastView : public QWidget {
    Q_OBJECT
public:
    ManagerToastView(Toast toast, std::function<void()> onClose, QWidget *parent = nullptr);
    const Toast &toast() const { return m_toast; }
    // How far it has come in: 0 when it appears, 1 once shown (at once when the desktop
    // reduces motion); back towards 0 while it leaves.
    double appearance() const;
    // Starts the way out: it fades and slides back to where it came from.
    void leave();
    bool isLeaving() const { return m_appear.target() == 0; }
    bool hasLeft() const { return isLeaving() && m_appear.isSettled(); }

signals:
    // Each animation frame, so the overlay can move the toast along.
    void appearanceChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startFrames();

    Toast m_toast;
    AnimatedValue m_appear{0};
    ShadowUnderlay *m_shadow = nullptr;
    QTimer m_frames;
};

// The toasts of a ToastCenter stacked in the bottom-right corner of its parent, 8 apart, the
// newest at the bottom; a toast slides in from the right edge as it fades in, and slides back out
// fading when it goes; the others stay as they are. It covers its parent but takes only the area
// of its toasts (a mask), so clicks everywhere else reach the window beneath.
class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ToastOverlay(ToastCenter &center, QWidget *parent = nullptr);
    // The current toasts' views, oldest first; a toast on its way out is no longer among them.
    QList<ManagerToastView *> rows() const { return m_rows; }

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    void placeRows();
    void dropLeftRows(bool inFrame);
    void updateMask();
    ManagerToastView *makeRow(const Toast &toast);

    ToastCenter &m_center;
    // Every view shown, oldest first, the leaving ones keeping their place until they are out.
    QList<ManagerToastView *> m_shown;
    QList<ManagerToastView *> m_rows;
};

} // namespace quorvel
