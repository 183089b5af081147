#pragma once

#include <QString>

#include <deque>
#include <optional>

namespace quorvel::Utils {

// A running average over the last `maxSamples` samples; a plain value for one thread.
struct RollingAverage {
    explicit RollingAverage(qint64 maxSamples) : maxSamples(maxSamples) {}

    qint64 maxSamples;
    std::deque<double> samples; // oldest first
    double sum = 0;             // kept incrementally, never recomputed

    void add(double sample);
    // Absent while the window is empty.
    std::optional<double> average() const;
};

// A tolerant comparison key: lower-cased, only letters, marks and numbers kept
// ("My-File_01.PDF" gives "myfile01pdf").
QString normalizedAlphanumeric(const QString &text);

} // namespace quorvel::Utils
