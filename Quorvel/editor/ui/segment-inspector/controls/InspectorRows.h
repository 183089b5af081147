#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"
#include "Quorvel/editor/ui/segment-inspector/controls/NumericMiniField.h"
#include "shared/ui-kit/Binding.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QMenu;
class QToolButton;

namespace quorvel {

// The inspector's layout numbers, in points.
namespace InspectorMetrics {
inline constexpr int labelWidth = 88;
inline constexpr int rowSpacing = 12;
inline constexpr int sectionSpacing = 8;
inline constexpr int mediaSectionSpacing = 12;
inline constexpr int headerSpacing = 4;
inline constexpr int dividerPadding = 4;
inline constexpr int fieldSuffixSpacing = 2;
inline constexpr int valueWidth = 64;
inline constexpr int valueWidthWithSuffix = 72;
inline constexpr double suffixFontSize = 11;
inline constexpr double labelFontSize = 12;
inline constexpr double initialTextEditorHeight = 28;
inline constexpr int filterHeaderLeadingWidth = 120;
} // namespace InspectorMetrics

namespace InspectorRows {

// The secondary text colour of captions and labels while enabled; a disabled row fades further.
QPalette secondaryTextPalette(const QWidget *widget);
// The primary text colour of values; its button text the same.
QPalette primaryTextPalette(const QWidget *widget);

// The label of every labelled inspector row: 12-point medium text in the secondary colour, in a
// frame of `width` with leading alignment, so the controls of consecutive rows line up.
QLabel *inspectorLabel(const QString &title, int width = InspectorMetrics::labelWidth, QWidget *parent = nullptr);
// A section or row caption: upper case, small capitals, secondary colour.
QLabel *captionLabel(const QString &title, QWidget *parent = nullptr);
// A unit after a value field ("x", "s"): 11-point semibold in the secondary colour.
QLabel *unitLabel(const QString &text, QWidget *parent = nullptr);
// The caption size (10 points) for notes and small texts, keeping their weight.
void setCaptionFont(QWidget *widget);
// "On" or "Off".
QString onOffLabel(bool isOn);
// Makes a tool button a borderless one: its symbol or title alone, in its palette's ink, with no
// plate or outline under the pointer (an auto-raised tool button draws one).
void makeBorderless(QToolButton *button);
// A pull-down menu button titled with its symbol and title (the accessible name the plain title),
// wide enough that the menu's arrow in its corner stays clear of the title.
QToolButton *menuButton(const QString &symbol, const QString &title, QMenu *menu, QWidget *parent = nullptr);
// The 1-point line between sections, in the separator colour (a plain frame line would take the
// full text ink).
QFrame *divider(QWidget *parent = nullptr);

} // namespace InspectorRows

// A labelled slider with its number box and an optional unit. Dragging writes the bound value
// continuously and reports the drag's start and end; typing commits through the number box. The
// row writes no store: its callbacks decide that. The whole row takes clicks, also in its gaps.
class InspectorSliderRow : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString title;
        Binding<double> value;
        double lower = 0;
        double upper = 1;
        std::optional<double> step; // none: continuous
        std::optional<QString> suffix; // "" still counts as a suffix
        double multiplier = 1;
        int fractionDigits = 2;
        std::optional<InspectorCanaryTargetID> canaryTarget;
        std::function<void(bool)> onEditingChanged;
        std::function<void()> onCommit;
    };

    explicit InspectorSliderRow(Config config, QWidget *parent = nullptr);

    // Shows the bound value again (after the state changed elsewhere).
    void refresh();

    QSlider *slider() const { return m_slider; }
    NumericMiniField *field() const { return m_field; }
    QWidget *valueGroup() const { return m_valueGroup; }
    bool isContinuous() const { return !m_config.step; }
    // The value the slider's position stands for.
    double sliderValue() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int tickFor(double value) const;
    double valueAt(int tick) const;

    Config m_config;
    InspectorSlider *m_slider = nullptr;
    NumericMiniField *m_field = nullptr;
    QWidget *m_valueGroup = nullptr;
    int m_ticks = 1;
    double m_unit = 0; // the value of one slider position
    bool m_settingSlider = false;
};

// A caption, a gap of at least 12 points and a small On/Off switch. Switching writes the bound
// value first and then calls onChange with it, so the handler sees the flag already changed.
// As a section header it spans the width with 2 points above and below and 6 at the end, and
// cannot be switched while disabled.
class InspectorToggleRow : public QWidget {
    Q_OBJECT
public:
    InspectorToggleRow(const QString &title, Binding<bool> isOn, std::function<void(bool)> onChange,
                       QWidget *parent = nullptr);
    // The section switch of "Chroma", "Transition", "Crop" and "ZoomPan".
    static InspectorToggleRow *sectionToggleHeader(const QString &title, Binding<bool> isOn, bool isEnabled,
                                                   std::function<void(bool)> onToggle, QWidget *parent = nullptr);

    void refresh();
    QCheckBox *toggle() const { return m_toggle; }

private:
    Binding<bool> m_isOn;
    std::function<void(bool)> m_onChange;
    QCheckBox *m_toggle = nullptr;
};

namespace InspectorRows {

// A number box over a value with no outside focus, followed by its unit when one is given.
QWidget *numericFieldRow(NumericMiniField::Config config, const std::optional<QString> &unit, QWidget *parent = nullptr);

} // namespace InspectorRows

} // namespace quorvel
