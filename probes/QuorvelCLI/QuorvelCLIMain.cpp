// quorvel (QuorvelCLI): the command-line tool that the background agent runs to export and
// import Final Cut libraries and render their projects ("quorvel fcp export|import|prepare-import|render ...").
// Every other command is the editor's: it is handed, arguments, streams and exit status
// unchanged, to "quorvel-editor" beside this program.

#include "FinalCutCommands.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

int handToEditorCommands(int argc, char **argv)
{
    const QByteArray program = QFile::encodeName(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorvel-editor")));
    std::vector<char *> arguments{const_cast<char *>(program.constData())};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(program.constData(), arguments.data());
    std::fprintf(stderr, "quorvel: the editor's commands are not available (%s is missing).\n", program.constData());
    return 127;
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    quorvel::BuildVersion::applyToApplication();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("fcp"))
        return quorvel::FinalCutCommands::run(arguments.mid(1));
    if (!arguments.isEmpty() && !arguments.first().startsWith(u'-'))
        return handToEditorCommands(argc, argv);
    std::fputs("usage: quorvel fcp export|import|prepare-import|render ... | quorvel draft get|edit|validate|render ...\n", stderr);
    return 64;
}
