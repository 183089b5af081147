#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

namespace quorvel {

// The look of the voice-over modal's buttons: a label in 13 pt semibold, padded 18 pt left and
// right and 12 pt above and below, on a rounded rectangle (corner radius 14) filled with the
// background colour and edged with white at 6 %. Pressed, the fill drops to 82 % of its opacity
// and the whole button shrinks to 98.5 %; both move ease-out over 0.12 s.
struct ModalButtonStyle {
    QColor background;
    QColor foreground;

    struct Look {
        QColor fill;
        QColor stroke;
        double scale = 1;
    };
    // The look `press` of the way (0 released, 1 pressed) into the press.
    Look look(double press) const;

    static constexpr double cornerRadius = 14;
    static constexpr double horizontalPadding = 18;
    static constexpr double verticalPadding = 12;
    static constexpr double pressedScale = 0.985;
    static constexpr double pressedFillOpacity = 0.82;
    static inline const KitTiming pressTiming{KitCurve::easeOut, 0.12, 1.0};
    static QFont labelFont();
};

// A full-width button of the modal in a ModalButtonStyle: a label with an optional leading
// symbol, or a small progress indicator while busy.
class ModalButton : public QAbstractButton {
    Q_OBJECT
public:
    ModalButton(const QString &label, std::optional<QString> symbol, ModalButtonStyle style, QWidget *parent = nullptr);

    void setLabel(const QString &label, std::optional<QString> symbol);
    QString label() const { return m_label; }
    void setButtonStyle(ModalButtonStyle style);
    const ModalButtonStyle &buttonStyle() const { return m_style; }
    // Shows the progress indicator in place of the label.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The look drawn now, on its way between released and pressed.
    ModalButtonStyle::Look drawnLook() const { return m_style.look(m_press.value()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    std::optional<QString> m_symbol;
    ModalButtonStyle m_style;
    bool m_busy = false;
    AnimatedValue m_press{0};
    FrameTicker *m_ticker;
};

} // namespace quorvel
