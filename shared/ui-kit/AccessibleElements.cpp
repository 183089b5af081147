#include "shared/ui-kit/AccessibleElements.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace quorvel {

namespace {

// The property that says how assistive technology meets a widget (an AccessibleReading).
constexpr char accessibleReadingProperty[] = "quorvelAccessibleReading";

enum class AccessibleReading { none, hidden, oneElement };

// A widget without children for assistive technology: an ignored element without text, or one
// element that reads as the widget's accessible name.
class ChildlessAccessible : public QAccessibleWidget {
public:
    ChildlessAccessible(QWidget *widget, AccessibleReading reading)
        : QAccessibleWidget(widget, reading == AccessibleReading::hidden ? QAccessible::NoRole : QAccessible::StaticText)
        , m_reading(reading)
    {
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        if (m_reading == AccessibleReading::hidden)
            return {};
        return kind == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_reading == AccessibleReading::hidden)
            state.invisible = true;
        return state;
    }

private:
    AccessibleReading m_reading;
};

QAccessibleInterface *accessibleReadingFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const auto reading = AccessibleReading(widget->property(accessibleReadingProperty).toInt());
    if (reading != AccessibleReading::hidden && reading != AccessibleReading::oneElement)
        return nullptr;
    return new ChildlessAccessible(widget, reading);
}

void setAccessibleReading(QWidget *widget, AccessibleReading reading)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleReadingFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(accessibleReadingProperty, int(reading));
    // The widget may be known to assistive technology already (a label's text or a name is
    // announced as it is set, which makes its interface); that one goes, and the next is made as
    // the reading says.
    if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace

void hideFromAccessibility(QWidget *widget)
{
    setAccessibleReading(widget, AccessibleReading::hidden);
}

void readAsOneElement(QWidget *widget)
{
    setAccessibleReading(widget, AccessibleReading::oneElement);
}

} // namespace quorvel
