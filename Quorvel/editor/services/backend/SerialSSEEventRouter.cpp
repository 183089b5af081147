#include "Quorvel/editor/services/backend/SerialSSEEventRouter.h"

#include "shared/process/LoggingService.h"

#include <QThread>

#include <thread>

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
    // drained.
    m_processingThread = QThread::create([channel = std::move(channel)] { QCoro::waitFor(consume(channel)); });
    m_processingThread->setObjectName(QStringLiteral("SSEEventRouter"));
    m_processingThread->start();
}

SerialSSEEventRouter::~SerialSSEEventRouter()
{
    m_continuation.finish();
    // The items queued before still run; the thread object is reaped once they have, away from
    // the caller, who never waits for an event's handling.
    std::thread([thread = m_processingThread] {
        thread->wait();
        delete thread;
    }).detach();
}

void SerialSSEEventRouter::submit(WorkItem item)
{
    m_continuation.send(std::move(item));
}

} // namespace quorvel
