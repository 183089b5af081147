#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorNumberFormatter.h"
#include "shared/ui-kit/Binding.h"

#include <QLineEdit>

#include <functional>
#include <optional>

namespace quorvel {

// The inspector's small number box. It shows the bound value as formatted text and keeps its own
// draft while focused, so values arriving from the store never overwrite what is being typed. The
// draft is committed on Return and when the box loses focus: trimmed, parsed, divided by the
// display multiplier, clamped into the range, written to the binding, shown again and reported
// through onCommit. Empty or unreadable text reverts to the shown value and commits nothing, and
// only text typed since the field last showed the value is ever committed.
class NumericMiniField : public QLineEdit {
    Q_OBJECT
public:
    // A focus state the owner keeps for several fields (the clip in and out fields share one):
    // the field is focused exactly when the owner's value is `value`.
    struct ExternalFocus {
        Binding<std::optional<int>> binding;
        int value = 0;
    };

    struct Config {
        Binding<double> value;
        InspectorNumberFormatter formatter;
        double lower = 0;
        double upper = 1;
        double displayMultiplier = 1;
        std::function<void()> onCommit;
        std::optional<ExternalFocus> externalFocus;
        std::optional<InspectorCanaryTargetID> canaryTarget;
    };

    // The text area; the padding and the plate under it lie outside it.
    static constexpr int fieldWidth = 56;
    static constexpr int horizontalPadding = 4;
    static constexpr int verticalPadding = 3;
    // The whole box: the text area with its padding, all of it on the plate.
    static constexpr int plateWidth = fieldWidth + 2 * horizontalPadding;

    explicit NumericMiniField(Config config, QWidget *parent = nullptr);

    QString draftValue() const { return text(); }
    // The text the field shows for a model value.
    QString displayText(double value) const;
    const std::optional<InspectorCanaryTargetID> &canaryTarget() const { return m_config.canaryTarget; }
    double displayMultiplier() const { return m_displayMultiplier; }

    // Whether the field counts as focused: the owner's focus holds its value, or it has focus.
    bool isFieldFocused() const;
    // The bound value may have changed: an unfocused field shows it, a focused one keeps its draft.
    void valueDidChange();
    // The owner's focus value may have changed: the field takes or gives up keyboard focus.
    void externalFocusDidChange();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Whether a value was written.
    bool commit();
    void showValue(double value);

    Config m_config;
    double m_displayMultiplier = 1;
    bool m_draftIsTyped = false; // the text was typed since the field last showed the value
};

} // namespace quorvel
