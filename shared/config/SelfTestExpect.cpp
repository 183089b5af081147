#include "shared/config/SelfTestExpect.h"

#include "platform/foundation/Sleep.h"

#include <QElapsedTimer>

namespace quorvel::SelfTestExpect {

QCoro::Task<bool> waitUntil(std::function<bool()> condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            co_return false;
        QCoro::Task<> pause = sleep(std::chrono::milliseconds(10));
        co_await pause;
    }
    co_return true;
}

QCoro::Task<> eventually(std::function<bool()> condition, QString failure, int timeoutMs)
{
    QCoro::Task<bool> waiting = waitUntil(std::move(condition), timeoutMs);
    const bool held = co_await waiting;
    that(held, failure);
}

} // namespace quorvel::SelfTestExpect
