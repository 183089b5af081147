#include "Quorvel/editor/services/backend/SerialSSEEventRouter.h"

#include "platform/foundation/BlockingExecutor.h"
#include "shared/process/LoggingService.h"

#include <QThread>

namespace quorvel {

namespace {

// The processing side holds only the consuming end, never the router.
QCoro::Task<> consume(std::shared_ptr<AsyncChannel<SerialSSEEventRouter::WorkItem>> channel)
{
    while (auto item = co_await channel->next()) {
        try {
            co_await (*item)();
        } catch (const std::exception &error) {
            LoggingService::error(QStringLiteral("SSEModels"),
                                  QStringLiteral("Event handler failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

} // namespace

SerialSSEEventRouter::SerialSSEEventRouter() : SerialSSEEventRouter(std::make_shared<AsyncChannel<WorkItem>>()) {}

SerialSSEEventRouter::SerialSSEEventRouter(std::shared_ptr<AsyncChannel<WorkItem>> channel)
    : m_continuation(channel->sender())
{
    // The thread holds nothing but the consuming end, and ends once the stream is finished and
    // drained. As it ends it hands its object to a blocking executor thread, which waits only for
    // that end and frees it: no event loop has to run for it (a program whose loop has returned,
    // or never ran), a release never waits for the items still queued, and an item may release
    // the router it runs on.
    m_processingThread = QThread::create([channel = std::move(channel)] { QCoro::waitFor(consume(channel)); });
    m_processingThread->setObjectName(QStringLiteral("SSEEventRouter"));
    QObject::connect(m_processingThread, &QThread::finished, [thread = m_processingThread] {
        BlockingExecutor::shared().post([thread] {
            thread->wait();
            delete thread;
        });
    });
    m_processingThread->start();
}

SerialSSEEventRouter::~SerialSSEEventRouter()
{
    // The thread runs the items submitted before and then ends by itself.
    m_continuation.finish();
}

void SerialSSEEventRouter::submit(WorkItem item)
{
    m_continuation.send(std::move(item));
}

} // namespace quorvel
