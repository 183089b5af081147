// quorvel-editor: the editor's commands for the workspace tools, run through QuorvelCLI
// ("quorvel draft get|edit|validate|render ..."). One JSON object (the YAML itself for
// "draft get") on standard output; exit status 0, 1 for a failure, 2 for a usage error.
#include "Quorvel/editor/cli/agent-commands/EditorCommands.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    quorvel::BuildVersion::applyToApplication();
    QCoreApplication app(argc, argv);
    const quorvel::CommandOutcome outcome =
        quorvel::EditorCommands::run(app.arguments().mid(1), quorvel::EditorCommands::processContext());
    std::FILE *stream = outcome.exitCode == 64 ? stderr : stdout;
    std::fwrite(outcome.output.constData(), 1, size_t(outcome.output.size()), stream);
    std::fflush(stream);
    return outcome.exitCode;
}
