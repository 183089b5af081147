/*
 * Carries one frame request from a player to a compositor and its outcome back, and keeps the
 * table of compositor factories by class name. Both ways of finishing a request go through
 * finish(), where an atomic flag lets the first caller alone reach the completion. The factory
 * table is shared by the whole process and is touched only under its mutex.
 */
#include "platform/composition/VideoCompositing.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace quorvel {

std::optional<QImage> VideoCompositionRenderContext::newPixelBuffer() const
{
    // Rounded to whole pixels: 0.4 becomes 0 and is refused below, 0.5 becomes 1.
    const int width = int(std::lround(m_size.width()));
    const int height = int(std::lround(m_size.height()));
    if (width <= 0 || height <= 0)
        return std::nullopt;
    QImage buffer(width, height, videoFramePixelFormat);
    if (buffer.isNull())
        return std::nullopt;
    // A new QImage's pixels are uninitialised, so without this undrawn areas would show leftover
    // memory.
    buffer.fill(Qt::transparent);
    return buffer;
}

AsynchronousVideoCompositionRequest::AsynchronousVideoCompositionRequest(
    CompositionTime time, std::shared_ptr<const VideoCompositionRenderContext> context,
    std::shared_ptr<const VideoCompositionInstructionProtocol> instruction, QHash<std::int32_t, QImage> sourceFrames,
    Completion completion)
    : m_time(time)
    , m_context(std::move(context))
    , m_instruction(std::move(instruction))
    , m_sourceFrames(std::move(sourceFrames))
    , m_completion(std::move(completion))
{
}

std::optional<QImage> AsynchronousVideoCompositionRequest::sourceFrameByTrackID(std::int32_t trackID) const
{
    const auto found = m_sourceFrames.constFind(trackID);
    // A null image counts as no frame, though sourceTrackIDs() still lists its track.
    if (found == m_sourceFrames.constEnd() || found->isNull())
        return std::nullopt;
    return *found;
}

void AsynchronousVideoCompositionRequest::finishWithComposedVideoFrame(QImage frame)
{
    finish(std::move(frame));
}

void AsynchronousVideoCompositionRequest::finishWithError(VideoCompositionError error)
{
    finish(std::move(error));
}

void AsynchronousVideoCompositionRequest::finish(Outcome outcome)
{
    // The exchange sets the flag and reads the old value in one step, so of two threads finishing
    // together one returns here. The flag is set before the completion runs, so isFinished() may
    // be true while it is still running.
    if (m_finished.exchange(true))
        return;
    if (m_completion)
        m_completion(std::move(outcome));
    // Releases whatever the completion captured, even if the request itself lives on.
    m_completion = nullptr;
}

namespace {

struct CompositorClasses {
    QMutex mutex;
    QHash<QString, VideoCompositorRegistry::Factory> factories;
};

CompositorClasses &compositorClasses()
{
    // Built on first use, so a class can be registered during static initialisation.
    static CompositorClasses classes;
    return classes;
}

} // namespace

void VideoCompositorRegistry::registerClass(const QString &className, Factory factory)
{
    CompositorClasses &classes = compositorClasses();
    QMutexLocker lock(&classes.mutex);
    // Registering a name again replaces its factory.
    classes.factories.insert(className, std::move(factory));
}

std::shared_ptr<VideoCompositing> VideoCompositorRegistry::make(const QString &className)
{
    Factory factory;
    {
        CompositorClasses &classes = compositorClasses();
        QMutexLocker lock(&classes.mutex);
        factory = classes.factories.value(className);
    }
    // The factory runs on a copy, after the lock is released, so it may use the registry itself
    // without deadlock. An unknown name gives an empty function and so null.
    return factory ? factory() : nullptr;
}

} // namespace quorvel
