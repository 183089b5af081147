/*
 * Links a posted request to the focus of each attached field: every InspectorTextField observes
 * the notification from construction to destruction.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"

namespace quorvel {

void postInspectorGlobalBlurRequest()
{
    NotificationCenter::defaultCenter().post(inspectorGlobalBlurRequestName);
}

InspectorTextField *InspectorTextField::attach(QWidget *field)
{
    return new InspectorTextField(field);
}

InspectorTextField::InspectorTextField(QWidget *field)
    : QObject(field)
    , m_field(field)
{
    m_observer = NotificationCenter::defaultCenter().addObserver(
        inspectorGlobalBlurRequestName,
        [this](const QString &, const QVariantMap &) {
            // The pointer turns null once the field is being destroyed, while this child may still
            // be registered.
            if (m_field && m_field->hasFocus())
                m_field->clearFocus();
        },
        this);
}

InspectorTextField::~InspectorTextField()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

} // namespace quorvel
