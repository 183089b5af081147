#include "Quorvel/editor/ui/segment-inspector/controls/NumericMiniField.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "shared/ui-kit/ContinuousPlate.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace quorvel {

NumericMiniField::NumericMiniField(Config config, QWidget *parent)
    : QLineEdit(parent)
    , m_config(std::move(config))
{
    // A multiplier of 0 (or not a number) would divide every typed value into infinity.
    m_displayMultiplier = std::isfinite(m_config.displayMultiplier) && m_config.displayMultiplier != 0
                              ? m_config.displayMultiplier
                              : 1;
    if (m_config.lower > m_config.upper)
        std::swap(m_config.lower, m_config.upper);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(11));
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFrame(false);
    setFixedWidth(plateWidth);
    // The plate is drawn under the whole box, padding included; the style sheet only keeps the box's
    // own ground clear and sets the padding around the text area.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: %1px %2px; }")
                      .arg(verticalPadding)
                      .arg(horizontalPadding));
    ContinuousPlate::under(this, QColor(255, 255, 255, 20), 6);
    if (m_config.canaryTarget)
        setObjectName(rawValue(*m_config.canaryTarget));
    setText(displayText(m_config.value.get()));
    // Only typing makes the draft the user's; every text the field sets itself is the value's.
    connect(this, &QLineEdit::textEdited, this, [this] { m_draftIsTyped = true; });
    InspectorTextField::attach(this);
}

void NumericMiniField::showValue(double value)
{
    m_draftIsTyped = false;
    setText(displayText(value));
}

QString NumericMiniField::displayText(double value) const
{
    return formatNumber(value, m_config.formatter, m_displayMultiplier);
}

bool NumericMiniField::isFieldFocused() const
{
    if (m_config.externalFocus)
        return m_config.externalFocus->binding.get() == m_config.externalFocus->value;
    return hasFocus();
}

void NumericMiniField::valueDidChange()
{
    // A focused field keeps what the user typed; text they did not type follows the value (an
    // undo while the field still has focus shows the undone value, and leaving writes nothing).
    if (!isFieldFocused() || !m_draftIsTyped)
        showValue(m_config.value.get());
}

void NumericMiniField::externalFocusDidChange()
{
    if (!m_config.externalFocus)
        return;
    if (isFieldFocused()) {
        if (!hasFocus())
            setFocus(Qt::OtherFocusReason);
    } else if (hasFocus()) {
        clearFocus(); // commits through the focus loss
    }
}

void NumericMiniField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NumericMiniField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_config.externalFocus && m_config.externalFocus->binding.get() != m_config.externalFocus->value)
        m_config.externalFocus->binding.set(m_config.externalFocus->value);
}

void NumericMiniField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The field's own context menu takes focus only for its length: the user is still editing.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (m_config.externalFocus && m_config.externalFocus->binding.get() == m_config.externalFocus->value)
        m_config.externalFocus->binding.set(std::nullopt);
    commit();
}

bool NumericMiniField::commit()
{
    const double current = m_config.value.get();
    const QString shown = displayText(current);
    const QString draft = text().trimmed();
    if (draft == shown || !m_draftIsTyped) {
        if (text() != shown)
            showValue(current);
        return false;
    }
    const std::optional<double> parsed = draft.isEmpty() ? std::nullopt : parseInspectorNumber(draft, m_config.formatter);
    if (!parsed) {
        showValue(current);
        return false;
    }
    double value = *parsed / m_displayMultiplier;
    // Past the range, infinities too, is clamped; not-a-number has no place in it.
    if (std::isnan(value)) {
        showValue(current);
        return false;
    }
    value = std::min(std::max(value, m_config.lower), m_config.upper);
    m_config.value.set(value);
    showValue(value);
    if (m_config.onCommit)
        m_config.onCommit();
    return true;
}

} // namespace quorvel
