// quorvel (QuorvelCLI): the command-line tool that the background agent runs to export and
// import Final Cut libraries and render their projects ("quorvel fcp export|import|prepare-import|render ...").

#include "FinalCutCommands.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    quorvel::BuildVersion::applyToApplication();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("fcp"))
        return quorvel::FinalCutCommands::run(arguments.mid(1));
    std::fputs("usage: quorvel fcp export|import|prepare-import|render ...\n", stderr);
    return 64;
}
