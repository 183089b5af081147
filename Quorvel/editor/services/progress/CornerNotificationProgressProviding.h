#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quorvel {

// What the corner notification reads from a progress model: a fraction and its percentage
// text. Both models announce every write of their progress through changed().
class CornerNotificationProgressProviding : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<double> progressValue() const = 0;
    virtual std::optional<QString> progressPercentText() const = 0;

signals:
    void changed();
};

// The percentage text of a progress fraction: absent without one; otherwise the fraction clamped
// into 0…1, times 100, rounded half away from zero, as "0%" to "100%".
std::optional<QString> progressPercentText(std::optional<double> progressValue);

} // namespace quorvel
