#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quorvel {

// The transform set points and ramps of one layer instruction, kept so that no ramp is planned
// over a set point or over another ramp: a ramp may start or end exactly on either.
class TransformTimingLedger {
public:
    struct SetPoint {
        double seconds = 0;
        QString label;
        bool operator==(const SetPoint &) const = default;
    };
    struct Ramp {
        double startSeconds = 0;
        double endSeconds = 0;
        QString label;
        bool operator==(const Ramp &) const = default;
    };
    using Conflict = std::variant<SetPoint, Ramp>;

    // Sorted by time, equal times by label.
    explicit TransformTimingLedger(QList<SetPoint> setPoints);

    // The first set point strictly inside the ramp, else the first reserved ramp it overlaps;
    // without either the ramp is kept and none is returned. What was there first always wins.
    std::optional<Conflict> reserveRamp(const QString &label, double startSeconds, double endSeconds);

    const QList<SetPoint> &setPoints() const { return m_setPoints; }
    const QList<Ramp> &ramps() const { return m_ramps; }

private:
    QList<SetPoint> m_setPoints;
    QList<Ramp> m_ramps;
};

} // namespace quorvel
