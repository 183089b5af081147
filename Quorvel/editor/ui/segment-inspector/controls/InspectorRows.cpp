/*
 * Builds the inspector's rows and the small widgets they share, such as labels, dividers and menu
 * buttons. InspectorSliderRow ties a slider and a number box to one bound value: a slider move
 * writes the value and updates the box, while a commit in the box calls refresh(), which reads the
 * value back and moves the slider. Slider positions are integers, so valueAt() and tickFor()
 * translate between them and values. InspectorToggleRow likewise ties a switch to a bound flag.
 * Both rows read their binding when built and in refresh(), so a change made elsewhere shows after
 * a call to refresh().
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSymbolNote.h"

#include "shared/ui-kit/SystemColors.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Positions of a continuous slider; fine enough that a drag looks smooth.
constexpr int continuousSliderTicks = 10000;
// A stepped slider with more positions than this is drawn as a continuous one.
constexpr int maximumSliderTicks = 1000000;

QLabel *suffixLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(InspectorMetrics::suffixFontSize));
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setPalette(InspectorRows::secondaryTextPalette(label));
    return label;
}

} // namespace

namespace InspectorRows {

QPalette secondaryTextPalette(const QWidget *widget)
{
    QPalette palette = widget->palette();
    // The secondary label colour over the dark inspector; over a light ground (no dark
    // appearance) the same opacity of the text's own ink, so it stays readable.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        QColor colour = palette.color(group, QPalette::WindowText);
        // Light ink (lightness above 128 of 255) is taken as the sign of a dark ground. There the
        // system colour replaces the ink; otherwise the ink keeps its hue and takes over just the
        // opacity.
        if (colour.lightness() > 128) {
            colour = SystemColors::secondaryText();
        } else {
            colour.setAlphaF(SystemColors::secondaryText().alphaF());
        }
        palette.setColor(group, QPalette::WindowText, colour);
    }
    // The disabled group keeps its own ink at a fixed opacity of 0.3, on light and dark grounds
    // alike.
    QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    disabled.setAlphaF(0.3);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return palette;
}

// Chooses the ink by the same lightness test as secondaryTextPalette(), but leaves the disabled
// group untouched. ButtonText is derived from WindowText too, so a button's title matches a label
// beside it.
QPalette primaryTextPalette(const QWidget *widget)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        QColor colour = palette.color(group, QPalette::WindowText);
        if (colour.lightness() > 128) {
            colour = SystemColors::primaryText();
        } else {
            colour.setAlphaF(SystemColors::primaryText().alphaF());
        }
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    return palette;
}

QLabel *inspectorLabel(const QString &title, int width, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(InspectorMetrics::labelFontSize));
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setPalette(secondaryTextPalette(label));
    // The row's width, or the title's own where this font needs more: a title never shows cut.
    label->setFixedWidth(std::max(width, QFontMetrics(font).horizontalAdvance(title) + 1));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void setCaptionFont(QWidget *widget)
{
    QFont font = widget->font();
    font.setPixelSize(int(10));
    widget->setFont(font);
}

QLabel *captionLabel(const QString &title, QWidget *parent)
{
    // The text itself is upper-cased, so text() returns capitals and a lookup by the original
    // title would not match.
    auto *label = new QLabel(title.toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(10));
    font.setCapitalization(QFont::SmallCaps);
    label->setFont(font);
    label->setPalette(secondaryTextPalette(label));
    return label;
}

QLabel *unitLabel(const QString &text, QWidget *parent) { return suffixLabel(text, parent); }

QString onOffLabel(bool isOn) { return isOn ? QStringLiteral("On") : QStringLiteral("Off"); }

void makeBorderless(QToolButton *button)
{
    button->setAutoRaise(false);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
}

QToolButton *menuButton(const QString &symbol, const QString &title, QMenu *menu, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(symbolTitle(symbol, title));
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    // setParent() without flags would clear the menu's popup window type and embed it in the
    // button. The button owns the menu from here on.
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    // The style draws the arrow in the button's corner over a centred title: room for it on both
    // sides keeps the title whole.
    const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    // Measured once from the title set above: a hint of 80 with an arrow of 12 gives at least 104.
    // A longer title set later needs the width worked out again.
    button->setMinimumWidth(button->sizeHint().width() + 2 * arrow);
    return button;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette colours = line->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Window, SystemColors::separator());
    line->setPalette(colours);
    // A child widget does not paint its Window colour by itself; without this the line would be
    // invisible, as it has no frame shape.
    line->setAutoFillBackground(true);
    return line;
}

QWidget *numericFieldRow(NumericMiniField::Config config, const std::optional<QString> &unit, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::fieldSuffixSpacing);
    layout->addStretch(1);
    // Must come before the move into the field; the config is this function's own copy.
    config.externalFocus.reset();
    layout->addWidget(new NumericMiniField(std::move(config), group));
    if (unit)
        layout->addWidget(suffixLabel(*unit, group));
    return group;
}

} // namespace InspectorRows

InspectorSliderRow::InspectorSliderRow(Config config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    // Written as a negation so that a NaN bound fails the test as well. Bounds of 5 and 2 collapse
    // to 5 and 5, which gives a span of 0 and a continuous slider that stays on one value.
    if (!(m_config.lower <= m_config.upper))
        m_config.upper = m_config.lower;
    const double span = m_config.upper - m_config.lower;
    // A step lands on lower + k × step; the last position is the upper bound itself.
    const double steps = m_config.step && *m_config.step > 0 && span > 0 ? std::ceil(span / *m_config.step - 1e-9) : 0;
    // From 0 to 1 with a step of 0.3, the quotient 3.33 rounds up to 4 steps, so the positions
    // stand for 0, 0.3, 0.6, 0.9 and 1. The 1e-9 taken off beforehand keeps a quotient a hair
    // above a whole number from adding a position.
    if (steps >= 1 && steps <= maximumSliderTicks) {
        m_ticks = int(steps);
        m_unit = *m_config.step;
    } else {
        // Reached with no step, a step that is not positive, an empty span or too many positions.
        // Clearing the step makes isContinuous() report what the slider really does. A span of 1
        // gives a unit of 0.0001, an empty span a unit of 0.
        m_config.step.reset();
        m_ticks = continuousSliderTicks;
        m_unit = span / m_ticks;
    }

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::rowSpacing);
    layout->addWidget(InspectorRows::inspectorLabel(m_config.title, InspectorMetrics::labelWidth, this));

    m_slider = new InspectorSlider(this);
    m_slider->setRange(0, m_ticks);
    m_slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_slider, 1);

    m_valueGroup = new QWidget(this);
    auto *valueLayout = new QHBoxLayout(m_valueGroup);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(InspectorMetrics::fieldSuffixSpacing);
    valueLayout->addStretch(1);
    NumericMiniField::Config field;
    field.value = m_config.value;
    field.formatter = InspectorNumberFormatter::withFractionDigits(m_config.fractionDigits);
    field.lower = m_config.lower;
    field.upper = m_config.upper;
    field.displayMultiplier = m_config.multiplier;
    // The slider is brought in line with the bound value before the owner's callback runs, so a
    // handler that reads sliderValue() sees the new position. This path does not call
    // onEditingChanged.
    field.onCommit = [this] {
        refresh();
        if (m_config.onCommit)
            m_config.onCommit();
    };
    field.canaryTarget = m_config.canaryTarget;
    m_field = new NumericMiniField(std::move(field), m_valueGroup);
    valueLayout->addWidget(m_field);
    if (m_config.suffix)
        valueLayout->addWidget(suffixLabel(*m_config.suffix, m_valueGroup));
    // A fixed width, chosen by whether there is a suffix, keeps the sliders of consecutive rows
    // ending at the same place.
    m_valueGroup->setFixedWidth(m_config.suffix ? InspectorMetrics::valueWidthWithSuffix : InspectorMetrics::valueWidth);
    layout->addWidget(m_valueGroup);

    connect(m_slider, &QSlider::valueChanged, this, [this](int tick) {
        // refresh() moves the slider to the nearest position, and writing that back would alter
        // the value just by showing it: with steps of 0.25 from 0, a bound 0.3 would turn into
        // 0.25.
        if (m_settingSlider)
            return;
        m_config.value.set(valueAt(tick));
        m_field->valueDidChange();
    });
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        if (m_config.onEditingChanged)
            m_config.onEditingChanged(true);
    });
    // A drag ends at its release; a click, key or wheel step is an edit of its own, begun and ended.
    connect(m_slider, &InspectorSlider::committed, this, [this](bool endsDrag) {
        if (!m_config.onEditingChanged)
            return;
        // For a drag, sliderPressed has already reported true; a second one here would begin the
        // same edit twice.
        if (!endsDrag)
            m_config.onEditingChanged(true);
        m_config.onEditingChanged(false);
    });
    // Runs after the connections are made, so the initial setValue() also relies on the
    // m_settingSlider guard to leave the bound value alone.
    refresh();
}

// The last position returns the upper bound itself, since the last step may be shorter than the
// others: in the 0.3 example, 4 × 0.3 would be 1.2. The minimum also stops rounding from carrying
// a lower position past the bound.
double InspectorSliderRow::valueAt(int tick) const
{
    return tick >= m_ticks ? m_config.upper : std::min(m_config.lower + tick * m_unit, m_config.upper);
}

int InspectorSliderRow::tickFor(double value) const
{
    // A unit of 0, from equal bounds, would divide by zero, and a NaN or infinite value has no
    // position; both show the slider at its start.
    if (!(m_unit > 0) || !std::isfinite(value))
        return 0;
    // Clamped while still a double, because converting a number outside int's range is undefined.
    // With steps of 0.25 from 0, a value of 0.3 gives 1.2 and so position 1.
    return int(std::clamp<double>(std::round((value - m_config.lower) / m_unit), 0, m_ticks));
}

// Can differ from the bound value, which may lie between two positions or outside the range.
double InspectorSliderRow::sliderValue() const
{
    return valueAt(m_slider->value());
}

void InspectorSliderRow::refresh()
{
    // setValue() emits valueChanged before it returns, so the flag has to be set around the call.
    // As that handler then returns early, the box is updated separately below.
    m_settingSlider = true;
    m_slider->setValue(tickFor(m_config.value.get()));
    m_settingSlider = false;
    m_field->valueDidChange();
}

void InspectorSliderRow::mousePressEvent(QMouseEvent *event)
{
    // QWidget's own handler would ignore the press and let it travel on to the parent.
    event->accept(); // a click between label, slider and box stays on the row
}

InspectorToggleRow::InspectorToggleRow(const QString &title, Binding<bool> isOn, std::function<void(bool)> onChange,
                                       QWidget *parent)
    : QWidget(parent)
    , m_isOn(std::move(isOn))
    , m_onChange(std::move(onChange))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(InspectorRows::captionLabel(title, this));
    layout->addSpacing(InspectorMetrics::rowSpacing);
    layout->addStretch(1);
    m_toggle = new InspectorSwitch(this);
    m_toggle->setPalette(InspectorRows::secondaryTextPalette(m_toggle));
    layout->addWidget(m_toggle);
    refresh();
    // Connected to clicked, not toggled: setChecked() does not emit clicked, so refresh() can
    // update the switch without writing the flag or calling m_onChange, and needs no guard like
    // the slider row's.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool checked) {
        m_isOn.set(checked);
        m_toggle->setText(InspectorRows::onOffLabel(checked));
        if (m_onChange)
            m_onChange(checked);
    });
}

InspectorToggleRow *InspectorToggleRow::sectionToggleHeader(const QString &title, Binding<bool> isOn, bool isEnabled,
                                                            std::function<void(bool)> onToggle, QWidget *parent)
{
    auto *row = new InspectorToggleRow(title, std::move(isOn), std::move(onToggle), parent);
    // Replaces the zero margins set by the constructor.
    row->layout()->setContentsMargins(0, 2, 6, 2);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Disabling the row disables its children, so the switch stops taking clicks and the caption
    // takes its disabled ink. The state is applied once here; the caller must call setEnabled()
    // when it changes.
    row->setEnabled(isEnabled);
    return row;
}

void InspectorToggleRow::refresh()
{
    const bool on = m_isOn.get();
    m_toggle->setChecked(on);
    // setChecked() leaves the text alone, so the On/Off label is set along with it, as in the
    // click handler.
    m_toggle->setText(InspectorRows::onOffLabel(on));
}

} // namespace quorvel
