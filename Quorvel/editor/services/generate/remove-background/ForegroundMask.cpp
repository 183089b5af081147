/*
 * Separates a frame's subject from its background with GrabCut. The frame is shrunk to a working
 * copy, starting labels are drawn from the border and the guide points, and a few iterations
 * refine them. The labels then become a black and white mask, enlarged to the frame's size.
 */
#include "Quorvel/editor/services/generate/remove-background/ForegroundMask.h"

#include "platform/foundation/CancelledError.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

namespace quorvel::ForegroundMask {

namespace {

constexpr double borderFraction = 0.05;
constexpr double guideRadiusFraction = 0.02;

cv::Mat workingCopy(const QImage &frame, double scale)
{
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    // The matrix borrows the pixels of rgb, which must outlive it. The line length is passed
    // because QImage pads rows to four bytes.
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    if (scale >= 1)
        return bgr;
    cv::Mat small;
    // With an empty size, the result is computed from the factors: 1920 by 1080 at 512/1920
    // becomes 512 by 288.
    cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_AREA);
    return small;
}

cv::Point pixelOf(const RemoveBGGuidePoint &point, const cv::Size &size)
{
    // A position of 1.0 on a width of 512 gives 512, one past the last column, and is clamped to
    // 511.
    const int x = std::clamp(int(point.normalizedPosition.x() * size.width), 0, size.width - 1);
    const int y = std::clamp(int(point.normalizedPosition.y() * size.height), 0, size.height - 1);
    return {x, y};
}

// The starting labels: probable foreground inside the frame's border, certain background on it,
// and, in guided mode, certain foreground and background discs at the guide points.
cv::Mat initialLabels(const cv::Size &size, const QList<RemoveBGGuidePoint> &points, bool guided)
{
    cv::Mat labels(size, CV_8UC1, cv::Scalar(cv::GC_BGD));
    // At 512 by 288 the border is 25 and 14 pixels wide, leaving 462 by 260 inside.
    const int dx = std::max(1, int(size.width * borderFraction));
    const int dy = std::max(1, int(size.height * borderFraction));
    const cv::Rect inside(dx, dy, std::max(1, size.width - 2 * dx), std::max(1, size.height - 2 * dy));
    labels(inside).setTo(cv::Scalar(cv::GC_PR_FGD));
    if (guided) {
        // Discs are drawn after the border and in list order, so a positive point can reclaim
        // border pixels and a later disc wins where two overlap. A longer side of 512 gives a
        // radius of 10.
        const int radius = std::max(2, int(std::max(size.width, size.height) * guideRadiusFraction));
        for (const RemoveBGGuidePoint &point : points)
            cv::circle(labels, pixelOf(point, size), radius, cv::Scalar(point.isPositive ? cv::GC_FGD : cv::GC_BGD), cv::FILLED);
    }
    return labels;
}

} // namespace

QImage compute(const QImage &frame, const QList<RemoveBGGuidePoint> &guidePoints, bool guided,
               const CancellationToken &cancellation, const std::function<void(double)> &progress)
{
    if (frame.isNull() || frame.width() < 2 || frame.height() < 2)
        throw std::invalid_argument("The frame is empty.");
    if (frame.width() > maxFrameEdge || frame.height() > maxFrameEdge)
        throw std::invalid_argument("The frame is larger than the remove-background tool takes.");
    const double scale = std::min(1.0, double(maxWorkingEdge) / std::max(frame.width(), frame.height()));
    const cv::Mat image = workingCopy(frame, scale);
    cv::Mat labels = initialLabels(image.size(), guidePoints, guided);
    cv::Mat background;
    cv::Mat foreground;
    for (int i = 0; i < iterations; ++i) {
        cancellation.throwIfCancelled();
        // One iteration per call leaves room for cancellation and progress between them. The first
        // call builds the colour models from the labels; later calls continue from the same labels
        // and models, so these must live outside the loop.
        cv::grabCut(image, labels, cv::Rect(), background, foreground, 1, i == 0 ? cv::GC_INIT_WITH_MASK : cv::GC_EVAL);
        if (progress)
            progress(double(i + 1) / iterations);
    }
    cv::Mat binary = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
    cv::Mat full;
    cv::resize(binary, full, cv::Size(frame.width(), frame.height()), 0, 0, cv::INTER_LINEAR);
    // Linear enlarging leaves grey values along the edges; the threshold makes the mask strictly 0
    // or 255 again.
    cv::threshold(full, full, 127, 255, cv::THRESH_BINARY);
    QImage mask(frame.width(), frame.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < full.rows; ++y)
        std::copy_n(full.ptr<uchar>(y), full.cols, mask.scanLine(y));
    return mask;
}

} // namespace quorvel::ForegroundMask
