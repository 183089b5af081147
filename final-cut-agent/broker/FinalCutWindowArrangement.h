#pragma once

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccessibilityElement;
class AccessibilityTrust;
struct RunningApplication;

// Lays Final Cut Pro out beside the panel through Accessibility: Final Cut's main window on the
// left of the visible screen area, shrunk to its minimum width, and the panel's window as the
// column on the right. Rectangles of the request are in screen coordinates with the origin at
// the bottom-left of the primary display; Accessibility's origin is its top-left. Runs on the
// calling thread and keeps nothing between requests. When the arrangement fails after a
// window was moved, each moved window is put back where it was.
class FinalCutWindowArrangement {
public:
    explicit FinalCutWindowArrangement(std::shared_ptr<const AccessibilityTrust> trust);

    // The whole request: decoding, validation, trust, windows and geometry. Never throws.
    QuorvelFinalCutWindowArrangementReply arrangeRightColumn(const QByteArray &requestData) const;

    // Throws FinalCutAgentBrokerError with the message users see.
    static void validateArrangeRequest(const QuorvelFinalCutArrangeRightColumnRequest &request);
    QuorvelFinalCutWindowArrangementReply arrangeFinalCutWindows(const QuorvelFinalCutArrangeRightColumnRequest &request) const;

    static std::optional<RunningApplication> runningFinalCutApplication();
    static std::vector<AccessibilityElement> finalCutWindows(const AccessibilityElement &application);
    static std::optional<AccessibilityElement> findExtensionWindow(const std::vector<AccessibilityElement> &windows);
    static std::optional<AccessibilityElement> findMainWindow(const std::vector<AccessibilityElement> &windows);
    static std::optional<QSizeF> windowSize(const AccessibilityElement &window);
    static double primaryDisplayHeight();
    static void setWindowFrame(const AccessibilityElement &window, const QString &label, double x, double y, double width,
                               double height);
    static bool openAccessibilitySettings();

    // The detail line's column width: rounded half away from zero, held within 64-bit range.
    static qint64 roundedColumnWidth(double column);

private:
    std::shared_ptr<const AccessibilityTrust> m_trust;
};

} // namespace quorvel
