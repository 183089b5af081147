/*
 * Carries out a request to put Final Cut's main window on the left and the extension's window in a
 * column on the right. The request is decoded and checked, Accessibility trust is required, and
 * both windows are picked from Final Cut's own window list before either one moves. The main
 * window is then squeezed to learn its minimum width, the split is worked out from that, and both
 * frames are written. Steps report trouble by throwing; arrangeRightColumn turns this into a
 * failed reply, so callers of the other methods must handle the exceptions themselves.
 */
#include "final-cut-agent/broker/FinalCutWindowArrangement.h"

#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "platform/accessibility/AccessibilityElement.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/accessibility/RunningApplication.h"
#include "platform/foundation/JsonCoding.h"

#include <QThread>

#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// Default decoding settings: every key required, unknown keys ignored.
QuorvelFinalCutArrangeRightColumnRequest decodeArrangeRightColumnRequest(const QByteArray &data)
{
    return coding::decodeJson<QuorvelFinalCutArrangeRightColumnRequest>(data);
}

const QString extensionLabel = QStringLiteral("Quorvel Final Cut extension");
const QString finalCutLabel = QStringLiteral("Final Cut Pro");
const QString productWord = QStringLiteral("Quorvel");

// Never returns, which is why callers may dereference an optional right after testing it and
// calling this.
[[noreturn]] void fail(const QString &message)
{
    throw FinalCutAgentBrokerError::invalidRequest(message);
}

// Only sizes are checked: an origin may be negative, as on a display left of the primary one.
// Infinity passes here and is refused by setWindowFrame if it reaches a frame.
bool positive(const QuorvelFinalCutWindowRect &rect)
{
    // NaN fails both comparisons.
    return rect.width > 0 && rect.height > 0;
}

QString text(const AccessibilityElement &element, const char *attribute)
{
    return element.attributeValue(QString::fromLatin1(attribute)).text();
}

bool isWindow(const AccessibilityElement &window)
{
    return text(window, "AXRole") == QLatin1String("AXWindow");
}

// findExtensionWindow requires this and findMainWindow forbids it, so one window cannot be chosen
// for both roles as long as its title stays the same.
bool titleNamesProduct(const AccessibilityElement &window)
{
    return text(window, "AXTitle").contains(productWord, Qt::CaseInsensitive);
}

double area(const QSizeF &size)
{
    return size.width() * size.height();
}

// The largest window by area among those kept; the earlier one wins a tie.
template <class Keep>
std::optional<AccessibilityElement> largestWindow(const std::vector<AccessibilityElement> &windows, Keep keep)
{
    std::optional<AccessibilityElement> best;
    // Starting below zero lets a window of zero area still win when there is no larger one.
    double bestArea = -1;
    for (const AccessibilityElement &window : windows) {
        if (!keep(window))
            continue;
        // A window whose size cannot be read is passed over, because it cannot be compared.
        const auto size = FinalCutWindowArrangement::windowSize(window);
        if (!size)
            continue;
        if (area(*size) > bestArea) {
            best = window;
            bestArea = area(*size);
        }
    }
    return best;
}

} // namespace

// A null trust object selects the system's own, so m_trust can be used without a check as long as
// system() supplies one.
FinalCutWindowArrangement::FinalCutWindowArrangement(std::shared_ptr<const AccessibilityTrust> trust)
    : m_trust(trust ? std::move(trust) : AccessibilityTrust::system())
{
}

QuorvelFinalCutWindowArrangementReply FinalCutWindowArrangement::arrangeRightColumn(const QByteArray &requestData) const
{
    try {
        const QuorvelFinalCutArrangeRightColumnRequest request = decodeArrangeRightColumnRequest(requestData);
        validateArrangeRequest(request);
        return arrangeFinalCutWindows(request);
    } catch (const FinalCutAgentBrokerError &error) {
        // The two specific errors are caught ahead of std::exception so that their description()
        // supplies the text; other exceptions fall back to what(). The detail field stays empty on
        // failure.
        return {false, error.description(), QString()};
    } catch (const coding::DecodingError &error) {
        return {false, error.description(), QString()};
    } catch (const std::exception &error) {
        return {false, QString::fromUtf8(error.what()), QString()};
    }
}

void FinalCutWindowArrangement::validateArrangeRequest(const QuorvelFinalCutArrangeRightColumnRequest &request)
{
    // The Final Cut and extension frames must be valid even though the measured split may replace
    // them, because the fallback places the windows by them unchanged.
    if (!positive(request.screenFrame) || !positive(request.screenVisibleFrame) || !positive(request.finalCutFrame)
        || !positive(request.extensionFrame))
        fail(QStringLiteral("Window arrangement requires positive screen and window frames."));
    // Written as a negation so that NaN is refused too; "<= 0" would let it through.
    if (!(request.rightColumnWidth > 0))
        fail(QStringLiteral("Window arrangement requires a positive right-column width."));
}

QuorvelFinalCutWindowArrangementReply
FinalCutWindowArrangement::arrangeFinalCutWindows(const QuorvelFinalCutArrangeRightColumnRequest &request) const
{
    // Trust comes before any lookup, so a missing permission is reported as such and not as a
    // missing window.
    if (!m_trust->isProcessTrusted(true)) {
        if (openAccessibilitySettings())
            fail(QStringLiteral("Quorvel opened Accessibility settings. Enable Quorvel Final Cut Agent, then try again."));
        fail(QStringLiteral("Quorvel needs Accessibility permission to resize Final Cut Pro windows. Open System Settings > "
                            "Privacy & Security > Accessibility and enable Quorvel Final Cut Agent, then try again."));
    }
    const auto finalCut = runningFinalCutApplication();
    if (!finalCut)
        fail(QStringLiteral("Final Cut Pro is not running."));
    AccessibilityElement application = AccessibilityElement::application(finalCut->processIdentifier);
    // Set before the first read, so that fetching the window list already runs under this limit.
    application.setMessagingTimeout(0.5);
    const std::vector<AccessibilityElement> windows = finalCutWindows(application);
    // Both windows are looked up before the first move: if either is missing, the request fails
    // with nothing changed on screen.
    const auto extensionWindow = findExtensionWindow(windows);
    if (!extensionWindow)
        fail(QStringLiteral("Could not find the Quorvel Final Cut extension window."));
    const auto mainWindow = findMainWindow(windows);
    if (!mainWindow)
        fail(QStringLiteral("Could not find a movable Final Cut Pro main window."));

    const QuorvelFinalCutWindowRect &visible = request.screenVisibleFrame;
    // Widths between 0 and 1 are raised to 1, so 0.4 asks for a 1-point column.
    const double requestedColumn = request.rightColumnWidth <= 1 ? 1 : request.rightColumnWidth;
    bool minimumUnavailable = false;
    // The request's own frames are the starting values and stay in force unless a usable minimum
    // is measured below.
    QuorvelFinalCutWindowRect extensionFrame = request.extensionFrame;
    QuorvelFinalCutWindowRect finalCutFrame = request.finalCutFrame;
    double column = request.extensionFrame.width;

    // Ask for a 1-point-wide window; the width Final Cut accepts is its minimum. A failure after
    // this leaves both windows where they are by then: the main window at the probed frame, a
    // panel window already moved at its new place.
    std::optional<QSizeF> measured;
    try {
        setWindowFrame(*mainWindow, finalCutLabel, visible.x, visible.y, 1, visible.height);
        // Gives Final Cut time to settle on a size. Reading too early could return the old width,
        // and the split would then be computed from it.
        QThread::msleep(80);
        measured = windowSize(*mainWindow);
    } catch (const FinalCutAgentBrokerError &) {
    }
    // Empty when the probe threw or the size could not be read; the layout then goes ahead with
    // the request's frames.
    if (!measured) {
        minimumUnavailable = true;
    } else if (const double minimum = measured->width(); minimum > 1 && visible.width > minimum) {
        // The column gets what Final Cut leaves free, or the requested width if that is larger.
        // With 1920 visible, a minimum of 1200 and 400 requested, it is max(400, 720) = 720.
        column = std::max(requestedColumn, visible.width - minimum);
        // The two frames share height and bottom edge and meet without a gap: with x = 0 and a
        // column of 720, the extension starts at 1200 and the main window spans 0 to 1200.
        extensionFrame = {visible.x + (visible.width - column), visible.y, column, visible.height};
        finalCutFrame = {visible.x, visible.y, visible.width - column, visible.height};
    }
    setWindowFrame(*extensionWindow, extensionLabel, extensionFrame.x, extensionFrame.y, extensionFrame.width,
                   extensionFrame.height);
    // The main window still has the probe's frame, so it must be written again even when its final
    // width equals the minimum.
    setWindowFrame(*mainWindow, finalCutLabel, finalCutFrame.x, finalCutFrame.y, finalCutFrame.width, finalCutFrame.height);

    const QString width = QString::number(roundedColumnWidth(column));
    const QString detail = minimumUnavailable
        ? QStringLiteral("Reserved a ") + width + QStringLiteral(" px right column (Final Cut minimum unavailable; used fallback).")
        : QStringLiteral("Final Cut shrank to its minimum; Quorvel took the leftover ") + width + QStringLiteral(" px column.");
    return {true, QStringLiteral("Arranged Final Cut with Quorvel on the right."), detail};
}

// For example 720.5 becomes 721 and -720.5 becomes -721.
qint64 FinalCutWindowArrangement::roundedColumnWidth(double column)
{
    const double rounded = std::round(column);  // halves away from zero
    // Limits are tested before the cast, since converting a double outside the qint64 range is
    // undefined. NaN fails the comparison and so also yields the maximum.
    if (!(rounded < 9.2233720368547748e18))
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

std::optional<RunningApplication> FinalCutWindowArrangement::runningFinalCutApplication()
{
    // The identifiers form the outer loop, so their order outranks the process order: with the
    // first and the trial both running, the first is taken even if it is listed later.
    const std::vector<RunningApplication> running = RunningApplication::all();
    for (const char *identifier : {"com.apple.FinalCut", "com.apple.FinalCutApp", "com.apple.FinalCutTrial"})
        for (const RunningApplication &application : running)
            if (application.bundleIdentifier == QLatin1String(identifier))
                return application;
    // Looser second pass for other bundle identifiers: the first process with a matching
    // identifier or name is taken.
    for (const RunningApplication &application : running)
        if (application.bundleIdentifier.contains(QLatin1String("FinalCut"), Qt::CaseInsensitive)
            || application.localizedName.contains(QLatin1String("Final Cut Pro"), Qt::CaseInsensitive))
            return application;
    return std::nullopt;
}

std::vector<AccessibilityElement> FinalCutWindowArrangement::finalCutWindows(const AccessibilityElement &application)
{
    AccessibilityValue windows;
    // A failed read throws with its error number instead of passing for an empty list, which would
    // be reported as a missing window.
    if (const int error = application.copyAttributeValue(QStringLiteral("AXWindows"), windows); error != 0)
        fail(QStringLiteral("Could not read Final Cut Pro windows through Accessibility: ") + QString::number(error)
             + QLatin1Char('.'));
    return windows.elements();
}

std::optional<AccessibilityElement> FinalCutWindowArrangement::findExtensionWindow(const std::vector<AccessibilityElement> &windows)
{
    return largestWindow(windows, [](const AccessibilityElement &window) { return isWindow(window) && titleNamesProduct(window); });
}

std::optional<AccessibilityElement> FinalCutWindowArrangement::findMainWindow(const std::vector<AccessibilityElement> &windows)
{
    return largestWindow(windows, [](const AccessibilityElement &window) {
        // A window without a subrole counts as standard. Other subroles, such as dialogs, are left
        // out so that a large one cannot win by area.
        const AccessibilityValue subrole = window.attributeValue(QStringLiteral("AXSubrole"));
        const bool standard = subrole.isEmpty() || subrole.text() == QLatin1String("AXStandardWindow");
        return isWindow(window) && standard && !titleNamesProduct(window);
    });
}

std::optional<QSizeF> FinalCutWindowArrangement::windowSize(const AccessibilityElement &window)
{
    return window.attributeValue(QStringLiteral("AXSize")).size();
}

// Throws instead of assuming a height, because each vertical position is computed from it.
double FinalCutWindowArrangement::primaryDisplayHeight()
{
    const auto height = AccessibilityElement::primaryDisplayHeight();
    if (!height)
        fail(QStringLiteral("Could not determine the primary display needed for Accessibility window coordinates."));
    return *height;
}

void FinalCutWindowArrangement::setWindowFrame(const AccessibilityElement &window, const QString &label, double x, double y,
                                               double width, double height)
{
    const double displayHeight = primaryDisplayHeight();
    // Turns the bottom-left origin into the top-left one by measuring down to the window's upper
    // edge: on a display 1080 high, y = 100 and height 600 give 1080 - 100 - 600 = 380.
    const QPointF position(x, displayHeight - y - height);
    const QSizeF size(width, height);
    // Checked before either attribute is written, so a frame that is not finite moves nothing.
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()) || !std::isfinite(width) || !std::isfinite(height))
        fail(QStringLiteral("Could not encode the requested ") + label + QStringLiteral(" window frame."));
    if (const int error = window.setAttributeValue(QStringLiteral("AXPosition"), {position}); error != 0)
        fail(QStringLiteral("Could not move the ") + label + QStringLiteral(" window through Accessibility: ")
             + QString::number(error) + QLatin1Char('.'));
    // The position has already been applied here, so a failed resize leaves the window at its new
    // place with its old size.
    if (const int error = window.setAttributeValue(QStringLiteral("AXSize"), {size}); error != 0)
        fail(QStringLiteral("Could not resize the ") + label + QStringLiteral(" window through Accessibility: ")
             + QString::number(error) + QLatin1Char('.'));
}

bool FinalCutWindowArrangement::openAccessibilitySettings()
{
    // Linux has no Accessibility pane to open: trust is a setting, which the refusal names.
    return false;
}

} // namespace quorvel
