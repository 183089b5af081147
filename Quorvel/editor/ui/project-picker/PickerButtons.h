#pragma once

// The picker's own buttons: each draws only what is given here (no system bezel) and grows and
// brightens while the pointer is over it. Three take a label from their caller, two are the
// sort and section chips, three sit over a card's thumbnail.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// A label of a symbol and a text side by side; either may be empty.
struct PickerButtonLabel {
    QString symbol;
    double symbolSize = 13;
    QString text;
    double textSize = 13;
    QFont::Weight weight = QFont::DemiBold;
    double spacing = 6;
    QColor color = Qt::white;
    // The symbol's own weight where it differs from the text's.
    std::optional<QFont::Weight> symbolWeight;

    QSizeF size() const;
    void paint(QPainter &painter, const QRectF &rect, const QColor &color) const;
};

// Every look that follows the hover eases out over `hoverSeconds` (0.12 s unless a button says).
class PickerButton : public HoverTrackingButton {
    Q_OBJECT
public:
    PickerButton(std::function<void()> action, QWidget *parent = nullptr, double hoverSeconds = 0.12);
    // The scale drawn now: 1, or the button's hover growth.
    virtual double drawnScale() const { return 1; }
    // How far the hover look has come: 0 at rest, 1 fully hovered.
    double hoverProgress() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Whether the pointer counts as over the button (card buttons ignore it while disabled).
    virtual bool acceptsHover() const { return true; }
    bool showsHover() const { return m_shownHover; }
    // The value between its rest and hover ends that the hover look has reached.
    double eased(double rest, double hovered) const { return rest + (hovered - rest) * hoverProgress(); }

private:
    void setShownHover(bool shown);

    bool m_shownHover = false;
    double m_hoverSeconds;
    AnimatedValue m_hover;
    FrameTicker *m_hoverFrames;
};

// A button around a caller's label: padded, growing by `hoverScale` under the pointer.
class LabelledPickerButton : public PickerButton {
    Q_OBJECT
public:
    LabelledPickerButton(PickerButtonLabel label, QSizeF padding, double hoverScale, std::function<void()> action,
                         QWidget *parent = nullptr);
    double drawnScale() const override { return eased(1, m_hoverScale); }
    QSize sizeHint() const override;

protected:
    // The label's place without the hover growth.
    QRectF restingShape() const;
    const PickerButtonLabel &label() const { return m_label; }

private:
    PickerButtonLabel m_label;
    QSizeF m_padding;
    double m_hoverScale;
};

// The plate a control of the picker sits on: a rounded rectangle of `radius` (a capsule when
// negative), filled and outlined by a 1-point line, `padding` around what it holds.
struct PickerPlate {
    double radius = 0;
    QColor fill;
    QColor stroke = Qt::transparent;
    double padding = 0;

    void paint(QPainter &painter, const QRectF &shape) const;
};

// A plain widget drawn on a plate, for the toolbar's count badge and search field.
class PickerPlateView : public QWidget {
    Q_OBJECT
public:
    explicit PickerPlateView(PickerPlate plate, QWidget *parent = nullptr) : QWidget(parent), m_plate(plate) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PickerPlate m_plate;
};

// Any label: 1.05 and fully opaque under the pointer, 0.9 opacity otherwise; on a plate when one
// is given, which grows with it.
class HoverScaleButton : public LabelledPickerButton {
    Q_OBJECT
public:
    HoverScaleButton(PickerButtonLabel label, std::function<void()> action, QWidget *parent = nullptr,
                     std::optional<PickerPlate> plate = std::nullopt);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<PickerPlate> m_plate;
};

// The white, glowing main call to action.
class HeroPrimaryButton : public LabelledPickerButton {
    Q_OBJECT
public:
    HeroPrimaryButton(PickerButtonLabel label, std::function<void()> action, QWidget *parent = nullptr);
    static QColor labelColor() { return QColor::fromRgbF(0.2f, 0.25f, 0.5f); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A cyan-to-purple gradient button.
class GradientActionButton : public LabelledPickerButton {
    Q_OBJECT
public:
    GradientActionButton(PickerButtonLabel label, std::function<void()> action, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The chip of one sort order: its symbol and raw value.
class SortOptionButton : public PickerButton {
    Q_OBJECT
public:
    SortOptionButton(ProjectPicker::ProjectSort option, bool isSelected, std::function<void()> action,
                     QWidget *parent = nullptr);
    ProjectPicker::ProjectSort option() const { return m_option; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    double drawnScale() const override { return m_selected ? 1 : eased(1, 1.03); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PickerButtonLabel label() const;
    ProjectPicker::ProjectSort m_option;
    bool m_selected;
};

// The chip of one section, titled with its raw value.
class InventoryFilterButton : public PickerButton {
    Q_OBJECT
public:
    InventoryFilterButton(QString title, bool isSelected, std::function<void()> action, QWidget *parent = nullptr);
    const QString &title() const { return m_title; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    double drawnScale() const override { return m_selected ? 1 : eased(1, 1.03); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    bool m_selected;
};

// The card's "Open" pill; a white spinner on cyan while the project opens, the same size.
class CardOpenButton : public PickerButton {
    Q_OBJECT
public:
    CardOpenButton(std::function<void()> action, bool isDisabled, bool isOpening, QWidget *parent = nullptr);
    bool isOpening() const { return m_opening; }
    void setOpening(bool opening);
    double drawnScale() const override { return eased(1, 1.05); }
    double drawnOpacity() const { return !isEnabled() && !m_opening ? 0.5 : 1; }
    QSize sizeHint() const override;

protected:
    bool acceptsHover() const override { return isEnabled() && !m_opening; }
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_opening;
    FrameTicker *m_spinnerFrames; // the spinner turns while opening
};

// A round card button of one symbol: back up to the cloud, or delete.
class CardIconButton : public PickerButton {
    Q_OBJECT
public:
    CardIconButton(QString symbol, QColor color, double restingOpacity, std::function<void()> action, bool isDisabled,
                   QWidget *parent = nullptr);
    const QString &symbol() const { return m_symbol; }
    double drawnScale() const override { return eased(1, 1.1); }
    double drawnOpacity() const { return isEnabled() ? 1 : 0.5; }
    QSize sizeHint() const override;

protected:
    bool acceptsHover() const override { return isEnabled(); }
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
    double m_restingOpacity;
};

CardIconButton *makeCardBackupButton(std::function<void()> action, bool isDisabled, QWidget *parent = nullptr);
CardIconButton *makeCardDeleteButton(std::function<void()> action, bool isDisabled, QWidget *parent = nullptr);

} // namespace quorvel
