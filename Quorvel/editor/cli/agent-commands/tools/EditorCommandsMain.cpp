// quorvel-editor: the editor's commands for the workspace tools, run through QuorvelCLI
// ("quorvel draft get|edit|validate|render ..."). One JSON object (the YAML itself for
// "draft get") on standard output; exit status 0, 1 for a failure, 2 for a usage error.
#include "Quorvel/editor/cli/agent-commands/EditorCommands.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/process/ChildrenEndedAtExit.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

// A command waits for the editor and the exporter as long as they take: what ends the wait is
// its caller going away. The caller reads standard output, and a pipe whose reader is gone
// reports an error on poll, so once that happens the command ends, and every child it started
// ends with it, rather than waiting on for an answer nobody will read.
void endWhenTheReaderIsGone()
{
    try {
        std::thread([] {
            pollfd output{STDOUT_FILENO, 0, 0};
            while (::poll(&output, 1, -1) < 0 && errno == EINTR)
                output.revents = 0;
            if (output.revents & (POLLERR | POLLHUP))
                ::_exit(141); // as a write to that pipe would have ended it (128 + SIGPIPE)
        }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the command then waits as it always did.
    }
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    quorvel::BuildVersion::applyToApplication();
    quorvel::ChildrenEndedAtExit::coverEveryChild();
    endWhenTheReaderIsGone();
    QCoreApplication app(argc, argv);
    const quorvel::CommandOutcome outcome =
        quorvel::EditorCommands::run(app.arguments().mid(1), quorvel::EditorCommands::processContext());
    std::FILE *stream = outcome.exitCode == 64 ? stderr : stdout;
    std::fwrite(outcome.output.constData(), 1, size_t(outcome.output.size()), stream);
    std::fflush(stream);
    return outcome.exitCode;
}
