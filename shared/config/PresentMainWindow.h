#pragma once

#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchEnvironment.h"

#include <QPoint>
#include <Qt>

namespace quorvel {

// Where a window of a hidden test run is parked: far outside every screen.
inline constexpr QPoint hiddenTestRunWindowOrigin{-20000, -20000};

// Shows a window the application opens. During a hidden test run the window is shown but
// invisible: fully transparent, without shadow, transparent to input, kept out of the task
// switcher and parked off screen, ordered front without taking focus. Otherwise it is ordered
// front and focused, and, unless this is any test run, the application is activated over
// other applications.
//
// A template over the window type so this library needs no widget toolkit: Window is QWidget
// or anything with its members.
template <class Window>
void presentMainWindow(Window &window)
{
    if (FeatureFlags::isHiddenTestRun()) {
        window.setWindowOpacity(0.0);
        window.setWindowFlag(Qt::NoDropShadowWindowHint, true);
        window.setWindowFlag(Qt::WindowTransparentForInput, true);
        window.setWindowFlag(Qt::Tool, true);
        window.setAttribute(Qt::WA_ShowWithoutActivating, true);
        window.move(hiddenTestRunWindowOrigin);
        window.show();
        window.raise();
        return;
    }
    window.show();
    window.raise();
    window.setFocus(Qt::ActiveWindowFocusReason);
    if (!LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests")))
        window.activateWindow();
}

} // namespace quorvel
