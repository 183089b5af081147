#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// "--capture-window <file.png>": the application runs as it always does, and once its window
// has settled (or a bound has passed) writes the window as drawn to a PNG file, prints what it
// shows on standard error and ends. It lets a headless machine (the demo, an installation check)
// see the running application, not a fresh rendering of it.
namespace quorvel::WindowCapture {

inline constexpr const char *flag = "--capture-window";
// Seconds a capture waits for the window to settle: QUORVEL_CAPTURE_SECONDS, else 120.
std::chrono::milliseconds settleBound();

// The file named after the flag; nothing without the flag (or without a file after it).
std::optional<QString> requestedPath(const QStringList &arguments);

struct Request {
    QString path;
    // True once the window shows what it will show.
    std::function<bool()> settled;
    // The lines printed after "wrote <path>": what the window shows, in words.
    std::function<QStringList()> describe;
    std::chrono::milliseconds bound = settleBound();
};

// Polls the window until it has settled, then writes it, prints "wrote <path>" and the
// description, and quits the application with status 0; 1 when it did not settle within the bound
// (the window is written all the same) or the file could not be written.
void captureWhenSettled(QWidget *window, Request request);

} // namespace quorvel::WindowCapture
