#pragma once

#include <QObject>

#include <functional>

namespace quorvel {

// The quantiser of the timeline providers' cache keys: round(value ÷ step), halves away from
// zero, for a positive step; the value truncated toward zero otherwise. Values beyond the range
// of a signed 64-bit integer saturate.
qint64 bucket(double value, double step);

// Runs `work` on the UI thread, after the current event: on `context`'s thread and dropped when
// `context` is destroyed first; on the application's thread when no context is given.
void deliverOnMainThread(QObject *context, std::function<void()> work);

} // namespace quorvel
