#pragma once

#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace quorvel {

class AnimatedLogoAmbientView;
class AnimatedLogoHeroView;
class GlowingSignInButton;
class SpinnerView;

// What the sign-in screen shows, decided from the offered height, the caller's busy flag and the
// model's state alone.
struct WorkflowAuthScreenLayout {
    bool compact;        // offered height below 560
    double logoSize;     // 130 or 180
    double titleSize;    // 28 or 32
    double centerOffsetY; // of the backdrop's particle centre: -96 or -120
    double spacing;      // 18 or 48

    static WorkflowAuthScreenLayout forHeight(double height);
};

struct WorkflowAuthStatusArea {
    enum class Kind { none, progress, banner };
    enum class Tint { cyan, orange, red };
    Kind kind = Kind::none;
    QString text;
    Tint tint = Tint::cyan;
    QString icon; // symbol name of a banner

    static WorkflowAuthStatusArea decide(const QuorvelWorkflowAuthModel::State &state, bool isBusy);
    bool operator==(const WorkflowAuthStatusArea &) const = default;
};

bool isWorkflowAuthLocked(const QuorvelWorkflowAuthModel::State &state, bool isBusy);

// The capsule button that opens the desktop application from the extension's sign-in screen.
class OpenAppButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OpenAppButton(QWidget *parent = nullptr);
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    bool isHovered() const { return m_hovered; }
    bool isPressedLook() const { return m_pressed; }
    QSize sizeHint() const override;
    // The soft white shadow under the capsule, which reaches past the button: its parent paints
    // it, in its own coordinates, before the button draws over it.
    void paintShadow(QPainter &painter) const;
    QRect shadowRect() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void animate(AnimatedValue &value, double target, double seconds);
    void refreshShadow();
    // The looks' value between rest, hovered and pressed as far as their animations have come.
    double look(double rest, double hovered, double pressed) const;
    QRectF restingCapsule() const;
    double lookScale() const;
    QRectF capsule() const;

    bool m_locked = false;
    bool m_hovered = false;
    bool m_pressed = false;
    AnimatedValue m_hover{0};
    AnimatedValue m_press{0};
    FrameTicker *m_ticker;
    QTimer *m_shadowFrames;
};

// The screen's title: one line filled with a gradient from white to a pale blue, shrinking to
// 0.82 of its size before it is cut.
class GradientTitle : public QWidget {
    Q_OBJECT
public:
    GradientTitle(QString text, QWidget *parent = nullptr);
    void setPointSize(double size);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont fontAt(double size) const;

    QString m_text;
    double m_size = 32;
};

// The screen on which a signed-out user signs in to the shared workflow session: the animated
// logo over a particle field, three provider buttons, the open-app button when `openManager` is
// given, and the model's progress or problem. It holds no sign-in logic of its own.
class QuorvelWorkflowAuthView : public QWidget {
    Q_OBJECT
public:
    QuorvelWorkflowAuthView(QuorvelWorkflowAuthModel *authModel, bool isBusy, std::function<void()> openManager,
                            QWidget *parent = nullptr);

    void setBusy(bool isBusy);
    QList<GlowingSignInButton *> providerButtons() const { return m_providerButtons; }
    OpenAppButton *openAppButton() const { return m_openApp; }
    const WorkflowAuthStatusArea &statusArea() const { return m_status; }
    const WorkflowAuthScreenLayout &screenLayout() const { return m_layoutValues; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildStatusArea();
    void render();
    // Fits the banner to the screen's width: 340 at most.
    void sizeBanner();

    QPointer<QuorvelWorkflowAuthModel> m_model;
    bool m_isBusy;
    std::function<void()> m_openManager;
    WorkflowAuthScreenLayout m_layoutValues;
    WorkflowAuthStatusArea m_status;
    AnimatedLogoAmbientView *m_ambient = nullptr;
    AnimatedLogoHeroView *m_hero = nullptr;
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_header = nullptr;
    QHBoxLayout *m_heroRow = nullptr;
    QVBoxLayout *m_actions = nullptr;
    QVBoxLayout *m_providers = nullptr;
    QSpacerItem *m_afterProviders = nullptr;
    QSpacerItem *m_afterOpenApp = nullptr;
    QSpacerItem *m_topSpace = nullptr;
    QSpacerItem *m_bottomSpaces[2] = {};
    QSpacerItem *m_termsGap = nullptr;
    GradientTitle *m_title = nullptr;
    QList<GlowingSignInButton *> m_providerButtons;
    OpenAppButton *m_openApp = nullptr;
    QWidget *m_progressRow = nullptr;
    SpinnerView *m_progressSpinner = nullptr;
    QLabel *m_progressText = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerIcon = nullptr;
    QLabel *m_bannerText = nullptr;
};

} // namespace quorvel
