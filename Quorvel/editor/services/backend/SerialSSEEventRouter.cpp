#include "Quorvel/editor/services/backend/SerialSSEEventRouter.h"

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
    m_processingThread.reset(QThread::create([channel] { QCoro::waitFor(consume(channel)); }));
    m_processingThread->setObjectName(QStringLiteral("SerialSSEEventRouter"));
    m_processingThread->start();
}

SerialSSEEventRouter::~SerialSSEEventRouter()
{
    m_continuation.finish();
    m_processingThread->wait();
}

void SerialSSEEventRouter::submit(WorkItem item)
{
    m_continuation.send(std::move(item));
}

} // namespace quorvel
