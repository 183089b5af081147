#pragma once

#include "shared/ui-kit/Binding.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quorvel {

// Copies whether the pointer is over a view into a binding: true as it enters, false as it
// leaves. Lives as long as the view it decorates.
class HoverStateModifier : public QObject {
    Q_OBJECT
public:
    HoverStateModifier(QWidget *view, Binding<bool> isHovering);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    Binding<bool> m_isHovering;
};

} // namespace quorvel
