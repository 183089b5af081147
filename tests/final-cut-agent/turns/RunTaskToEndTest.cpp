// The preparation calls' bridge from a dispatch thread to a task: the task runs to its end on
// that thread, and its error comes back, even when the thread is asked to quit meanwhile.

#include "final-cut-agent/turns/FCPPreparationIntents.h"

#include "platform/foundation/OneShot.h"
#include "shared/config/ErrorText.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

namespace quorvel {
namespace {

// A dispatch thread lending itself to one task that waits on a timer of its own, then fails.
class LentThread final : public QThread {
public:
    std::atomic<bool> waiting = false;
    bool ended = false;
    QString error;

protected:
    void run() override
    {
        try {
            runTaskToEnd([this]() -> QCoro::Task<> {
                OneShot<> later;
                QTimer::singleShot(300, [later] { later.resume(); });
                waiting = true;
                co_await later;
                ended = true;
                throw std::runtime_error("The preparation failed late.");
            });
        } catch (const std::exception &failure) {
            error = errorText(failure);
        }
    }
};

TEST(RunTaskToEndTest, TheTaskEndsBeforeTheCallReturnsAndItsErrorComesBack)
{
    struct Case {
        const char *name;
        bool askedToQuit; // the thread's loops are told to quit while the task waits
    };
    const Case cases[] = {{"left alone", false}, {"asked to quit meanwhile", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LentThread thread;
        thread.start();
        while (!thread.waiting)
            QThread::msleep(1);
        if (c.askedToQuit)
            thread.quit();
        ASSERT_TRUE(thread.wait(10000));
        EXPECT_TRUE(thread.ended);
        EXPECT_EQ(thread.error.toStdString(), "The preparation failed late.");
    }
}

} // namespace
} // namespace quorvel
