// finalcut-standin: the running "Final Cut Pro" of the stand-in, and its command line.
//
//   finalcut-standin run [--exit-with-parent] [LIBRARY.fcpbundle ...]
//   finalcut-standin open LIBRARY.fcpbundle
//   finalcut-standin close LIBRARY.fcpbundle
//   finalcut-standin select [--library PATH] [--event NAME] [--project NAME] [--playhead SECONDS] [--clip NAME ...]
//   finalcut-standin quit
//   finalcut-standin state
//   finalcut-standin make-sample-library LIBRARY.fcpbundle [--event NAME] [--project NAME] [--clips N]
//
// The state folder is $QUORVEL_FCP_STANDIN_DIR, else "quorvel-finalcut" in the runtime folder.

#include "StandinApplication.h"
#include "platform/finalcut/StandinCommands.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/finalcut/SampleLibrary.h"
#include "platform/foundation/ProcessRole.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

using namespace quorvel;

namespace {

// Final Cut's process name, which `pgrep -x` matches against the kernel's 15-character
// command name: "Final Cut Pro" fits whole.
constexpr const char *processName = "Final Cut Pro";

int usage()
{
    std::fputs("usage:\n"
               "  finalcut-standin run [--exit-with-parent] [LIBRARY.fcpbundle ...]\n"
               "  finalcut-standin open LIBRARY.fcpbundle\n"
               "  finalcut-standin close LIBRARY.fcpbundle\n"
               "  finalcut-standin select [--library PATH] [--event NAME] [--project NAME] [--playhead SECONDS] [--clip NAME ...]\n"
               "  finalcut-standin quit\n"
               "  finalcut-standin state\n"
               "  finalcut-standin make-sample-library LIBRARY.fcpbundle [--event NAME] [--project NAME] [--clips N]\n",
               stderr);
    // Status 2 means the command line itself was malformed. A well-formed command that fails gives
    // 1.
    return 2;
}

// Turns a reply into an exit status, for replies from the socket and from a direct handle() call
// alike. Success prints nothing. A reply with no boolean "ok" counts as a failure, because
// toBool() then yields false.
int printAnswer(const QJsonObject &answer)
{
    if (!answer.value("ok").toBool()) {
        std::fprintf(stderr, "finalcut-standin: %s\n", qPrintable(answer.value("error").toString()));
        return 1;
    }
    return 0;
}

// A signal handler may write this type without being caught halfway, and volatile makes the
// timer's check read it afresh on each tick.
volatile std::sig_atomic_t quitRequested = 0;

void requestQuit(int)
{
    quitRequested = 1;
}

int run(const QStringList &arguments)
{
    ::prctl(PR_SET_NAME, processName, 0, 0, 0);
    QStringList libraries;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--exit-with-parent"))
            ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
        else
            libraries << argument;
    }
    // Installed before the socket and the libraries are opened, so a signal during startup sets
    // the flag instead of killing the process, and `application` is still destroyed normally.
    std::signal(SIGTERM, requestQuit);
    std::signal(SIGINT, requestQuit);
    // A signal handler may only set a flag; the event loop looks at it.
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [] {
        if (quitRequested)
            QCoreApplication::quit();
    });
    // A signal is noticed within about 50 ms. One that arrives before exec() is not lost: the flag
    // stays set, and the first tick inside the loop sees it.
    signalWatch.start(50);
    StandinApplication application(FinalCutHostState::stateDirectory());
    if (!application.start())
        return 1;
    // Uses the same command object that the "open" subcommand sends, but calls handle() directly,
    // as the event loop is not running yet. The first library that fails ends the run with status
    // 1, and later ones are not tried.
    for (const QString &library : libraries)
        if (printAnswer(application.handle({{"command", "open"}, {"library", QFileInfo(library).absoluteFilePath()}})) != 0)
            return 1;
    return QCoreApplication::exec();
}

int select(const QStringList &arguments)
{
    QJsonObject command{{"command", "select"}};
    QJsonArray clips;
    // Each pass consumes an option and its value: for "--event A --clip B", i is 0, then 1 for
    // "A", then 2 and 3. An option left without a value ends in usage() before anything is sent.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString option = arguments[i];
        if (i + 1 >= arguments.size())
            return usage();
        const QString value = arguments[++i];
        // The path is resolved here because the receiving process may have a different working
        // directory. Repeating a single-valued option keeps the last value, while each --clip adds
        // to the list.
        if (option == QLatin1String("--library"))
            command.insert("library", QFileInfo(value).absoluteFilePath());
        else if (option == QLatin1String("--event"))
            command.insert("event", value);
        else if (option == QLatin1String("--project"))
            command.insert("project", value);
        else if (option == QLatin1String("--playhead"))
            command.insert("playhead", value.toDouble());
        else if (option == QLatin1String("--clip"))
            clips.append(value);
        else
            return usage();
    }
    // Without --clip the command carries no "clips" key at all, rather than an empty list.
    if (!clips.isEmpty())
        command.insert("clips", clips);
    return printAnswer(StandinCommands::send(FinalCutHostState::controlSocketPath(), command));
}

// Builds the library in this process and sends nothing over the control socket.
int makeSampleLibrary(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage();
    SampleLibraryOptions options;
    // Index 0 is the library path, so the pairs start at 1. A --clips value that is not a number
    // converts to 0 and is raised to 1, as are 0 and negative counts.
    for (int i = 1; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size())
            return usage();
        if (arguments[i] == QLatin1String("--event"))
            options.eventName = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--project"))
            options.projectName = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--clips"))
            options.clipCount = std::max(1, arguments[i + 1].toInt());
        else
            return usage();
    }
    try {
        SampleLibrary::build(QFileInfo(arguments[0]).absoluteFilePath(), options);
    } catch (const FinalCutError &error) {
        std::fprintf(stderr, "finalcut-standin: %s\n", qPrintable(error.description()));
        return 1;
    }
    // Only the finished path goes to standard output; errors go to standard error, so a script can
    // capture the path as it is.
    std::printf("%s\n", qPrintable(QFileInfo(arguments[0]).absoluteFilePath()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    // Removes the subcommand, so the size checks below count only its operands. The list must not
    // be empty here.
    const QString command = arguments.takeFirst();
    const QString socket = FinalCutHostState::controlSocketPath();
    if (command == QLatin1String("run"))
        return run(arguments);
    // With no path or more than one, this test fails and control falls through to the final
    // usage().
    if ((command == QLatin1String("open") || command == QLatin1String("close")) && arguments.size() == 1)
        return printAnswer(StandinCommands::send(socket, {{"command", command}, {"library", QFileInfo(arguments[0]).absoluteFilePath()}}));
    if (command == QLatin1String("select"))
        return select(arguments);
    if (command == QLatin1String("quit") && arguments.isEmpty())
        return printAnswer(StandinCommands::send(socket, {{"command", "quit"}}));
    // Reads the host state itself instead of sending a command, so no reply is awaited.
    if (command == QLatin1String("state") && arguments.isEmpty()) {
        const auto state = FinalCutHostState::read();
        if (!state) {
            std::fputs("finalcut-standin: no state (the stand-in is not running)\n", stderr);
            return 1;
        }
        std::fputs(state->toJson().constData(), stdout);
        return 0;
    }
    if (command == QLatin1String("make-sample-library"))
        return makeSampleLibrary(arguments);
    return usage();
}
