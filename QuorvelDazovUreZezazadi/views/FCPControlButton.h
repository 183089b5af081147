#pragma once

// The compact toolbar button of the panel's chrome: a symbol alone in the icon hover look, or a
// symbol and a label on a soft rounded fill in the action hover look; dimmed when disabled.

#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include <optional>

namespace quorvel {

// The look a control button takes: the action look with a label, else a 26-point icon look.
FCPButtonStyle controlButtonStyle(bool hasLabel);

class FCPControlButton : public FCPStyledButton {
    Q_OBJECT
public:
    FCPControlButton(QString systemName, std::optional<QString> label, QString tooltip, bool isEnabled,
                     std::function<void()> action, QWidget *parent = nullptr);

    const QString &tooltipText() const { return m_tooltip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_systemName;
    std::optional<QString> m_label;
    QString m_tooltip;
};

} // namespace quorvel
