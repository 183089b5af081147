/*
 * Polls a window with a timer until it has read as settled for long enough or the time is up, then
 * saves it as a PNG and ends the application. The exit status combines both outcomes, so a file
 * can exist although the status is 1.
 */
#include "shared/ui-kit/WindowCapture.h"

#include "platform/foundation/TextUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace quorvel::WindowCapture {

namespace {

constexpr std::chrono::milliseconds kPollInterval{200};
// A window counts as settled once it has read so for this many polls in a row (a second), so
// that the last change has been laid out and drawn.
constexpr int kSettledPolls = 5;

void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Writes the window, reports and ends the application.
void finish(QWidget *window, const Request &request, bool settled)
{
    // A failure to create the folder is not checked here; it shows when save() returns false.
    QDir().mkpath(QFileInfo(request.path).path());
    const bool written = window->grab().save(request.path, "PNG");
    if (written) {
        printLine(QStringLiteral("wrote ") + request.path);
        if (request.describe)
            for (const QString &line : request.describe())
                printLine(line);
    } else {
        printLine(QStringLiteral("could not write ") + request.path);
    }
    if (!settled)
        printLine(QStringLiteral("the window had not settled after %1 s")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(request.bound).count()));
    QCoreApplication::exit(written && settled ? 0 : 1);
}

} // namespace

// "30" gives 30 s, while an unset variable, "abc", "0" or "-5" falls back to 120 s.
std::chrono::milliseconds settleBound()
{
    bool ok = false;
    const int seconds = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable("QUORVEL_CAPTURE_SECONDS")).toInt(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 120);
}

std::optional<QString> requestedPath(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QLatin1String(flag));
    if (at < 0 || at + 1 >= arguments.size() || arguments.at(at + 1).isEmpty())
        return std::nullopt;
    // Made absolute now, so a later change of the working directory does not move the file.
    return QFileInfo(arguments.at(at + 1)).absoluteFilePath();
}

void captureWhenSettled(QWidget *window, Request request)
{
    // The timer belongs to the window, so if the window is destroyed first, polling ends and
    // nothing is written.
    auto *poll = new QTimer(window);
    poll->setInterval(kPollInterval);
    const auto giveUp = std::chrono::steady_clock::now() + request.bound;
    auto settledPolls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, request = std::move(request), giveUp, settledPolls] {
        // One unsettled or invisible poll resets the run: yes, yes, no starts again at 0. With
        // five polls 200 ms apart, the earliest capture comes after about 1 s.
        const bool settledNow = window->isVisible() && (!request.settled || request.settled());
        *settledPolls = settledNow ? *settledPolls + 1 : 0;
        const bool settled = *settledPolls >= kSettledPolls;
        if (!settled && std::chrono::steady_clock::now() < giveUp)
            return;
        // Stopped before finish(), so that no further tick can capture a second time before the
        // application has ended.
        poll->stop();
        finish(window, request, settled);
    });
    poll->start();
}

} // namespace quorvel::WindowCapture
