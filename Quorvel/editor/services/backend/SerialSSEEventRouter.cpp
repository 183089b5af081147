#include "Quorvel/editor/services/backend/SerialSSEEventRouter.h"

#include "shared/process/LoggingService.h"

#include <QCoreApplication>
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
    // drained. Its object is then deleted by the application's event loop, whichever thread made
    // or releases the router: a release never waits for the items still queued, and an item may
    // release the router it runs on.
    m_processingThread = QThread::create([channel = std::move(channel)] { QCoro::waitFor(consume(channel)); });
    m_processingThread->setObjectName(QStringLiteral("SSEEventRouter"));
    if (const QCoreApplication *application = QCoreApplication::instance())
        m_processingThread->moveToThread(application->thread());
    QObject::connect(m_processingThread, &QThread::finished, m_processingThread, &QObject::deleteLater);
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
