#include "shared/toolkit/FaceDetector.h"

#include "platform/foundation/LoadableModule.h"

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel::FaceDetector {

namespace {

// The scans under way. dlib's own static objects are destroyed by the process's exit handlers,
// so a scan still running then on a worker thread would use them while they go, or map the
// module and run its constructors beside those handlers: the application's teardown closes the
// gate and lets the scans under way finish (one picture each, well under the bound), and a scan
// asked for after it finds nothing.
class ScanGate {
public:
    static ScanGate &shared()
    {
        static auto *gate = new ScanGate; // never destroyed: workers may still ask it during exit
        return *gate;
    }
    bool enter()
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        ++m_running;
        return true;
    }
    void leave()
    {
        const std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_finished.notify_all();
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    void closeAndWait(std::chrono::seconds bound)
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_finished.wait_for(lock, bound, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    int m_running = 0;
    bool m_closed = false;
};

// Run as each application object is made, so that the gate closes with it even when the first
// scan only starts during its teardown (the module is then never mapped at all), and opens again
// for a process that makes a new one.
void closeScansWithTheApplication()
{
    ScanGate::shared().open();
    qAddPostRoutine([] { ScanGate::shared().closeAndWait(std::chrono::seconds(5)); });
}
Q_COREAPP_STARTUP_FUNCTION(closeScansWithTheApplication)

// Runs `scan` inside the gate; once it is closed, the empty answer.
template <typename Scan>
auto gated(Scan scan) -> decltype(scan())
{
    ScanGate &gate = ScanGate::shared();
    if (!gate.enter())
        return {};
    struct Leave {
        ScanGate &gate;
        ~Leave() { gate.leave(); }
    } leave{gate};
    return scan();
}

const FaceDetection &faceDetection()
{
    return loadModuleInterface<FaceDetection>("face-detection", "quorvel_face_detection");
}

GrayscalePixels grayscalePixels(const QImage &gray)
{
    return {gray.constBits(), gray.width(), gray.height(), static_cast<std::size_t>(gray.bytesPerLine())};
}

} // namespace

bool detectsFace(const QImage &image)
{
    if (image.isNull())
        return false;
    return gated([&] {
        const FaceDetection &detection = faceDetection();
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        return detection.detectsFace(grayscalePixels(gray));
    });
}

QList<QRect> faceBoxes(const QImage &image)
{
    if (image.isNull())
        return {};
    return gated([&] {
        const FaceDetection &detection = faceDetection();
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        QList<QRect> boxes;
        for (const FaceBox &box : detection.faceBoxes(grayscalePixels(gray)))
            boxes.append(QRect(box.left, box.top, box.width, box.height));
        return boxes;
    });
}

QList<QPointF> faceLandmarks(const QImage &image, const QRect &box, const QString &modelPath)
{
    if (image.isNull() || box.isEmpty())
        return {};
    return gated([&] {
        const FaceDetection &detection = faceDetection();
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        const QByteArray path = modelPath.toLocal8Bit();
        QList<QPointF> points;
        for (const FacePoint &point : detection.faceLandmarks(
                 grayscalePixels(gray), {box.x(), box.y(), box.width(), box.height()}, path.constData()))
            points.append(QPointF(point.x, point.y));
        return points;
    });
}

} // namespace quorvel::FaceDetector
