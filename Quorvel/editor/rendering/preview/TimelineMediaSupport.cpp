/*
 * Quantises floating-point values into integers that compare exactly, and queues closures on the
 * event loop of a Qt object.
 */
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <cmath>
#include <limits>

namespace quorvel {

qint64 bucket(double value, double step)
{
    const double quantised = step > 0 ? std::round(value / step) : std::trunc(value);
    if (std::isnan(quantised))
        return 0;
    // The largest qint64 is about 9.223e18, so saturating from 9.2e18 keeps the final cast in
    // range, where an overflow would be undefined.
    constexpr double limit = 9.2e18;
    if (quantised >= limit)
        return std::numeric_limits<qint64>::max();
    if (quantised <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(quantised);
}

void deliverOnMainThread(QObject *context, std::function<void()> work)
{
    QObject *target = context ? context : QCoreApplication::instance();
    // With neither a context nor an application object there is no event loop to post to, and the
    // work is dropped.
    if (!target)
        return;
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

} // namespace quorvel
