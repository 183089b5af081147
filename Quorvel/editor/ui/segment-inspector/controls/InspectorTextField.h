#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvel {

// The request on which every inspector text field gives up keyboard focus: posted on the default
// notification centre, on the main thread, with no user information.
inline const QString inspectorGlobalBlurRequestName = QStringLiteral("SegmentInspectorGlobalBlurRequested");
void postInspectorGlobalBlurRequest();

// Makes a text field of the inspector drop its keyboard focus on the blur request, for as long as
// the field lives. It adds no formatting or commit of its own: whatever the field does when it
// loses focus is the field's behaviour.
class InspectorTextField : public QObject {
    Q_OBJECT
public:
    // Attached as a child of `field`, so it goes with it.
    static InspectorTextField *attach(QWidget *field);
    ~InspectorTextField() override;

private:
    explicit InspectorTextField(QWidget *field);

    QPointer<QWidget> m_field;
    NotificationCenter::Token m_observer = 0;
};

} // namespace quorvel
