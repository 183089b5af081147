#pragma once

// Runs of the probe tools and of the quorvel command line the probes tests share: each tool where
// this build put it, Final Cut at the stand-in, and the sample libraries they work on.

#include "platform/finalcut/SampleLibrary.h"
#include "platform/foundation/Paths.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FinalCutFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quorvel::testing {

struct ToolRun {
    int status = -1;
    QString output;  // standard output
    QString errors;  // standard error
};

inline QString tool(const QString &name)
{
    if (name == QLatin1String("SilentRenderProbe"))
        return QStringLiteral(QUORVEL_PROBE_DIR "/SilentRenderProbe.app/Contents/MacOS/SilentRenderProbe");
    if (name == QLatin1String("quorvel"))
        return QStringLiteral(QUORVEL_CLI_PATH);
    return QStringLiteral(QUORVEL_PROBE_DIR "/") + name;
}

// The tools' environment: Final Cut at `appPath`, the probes where this build put them.
inline QProcessEnvironment toolEnvironment(const QString &appPath = QStringLiteral(QUORVEL_FCP_STANDIN_APP))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FCP_APP_PATH"), appPath);
    environment.insert(QStringLiteral("QUORVEL_FCP_PROBE_DIR"), QStringLiteral(QUORVEL_PROBE_DIR));
    return environment;
}

// A library whose project renders for long enough to be caught while it renders.
inline QString longSampleLibrary(const ScratchDir &scratch)
{
    SampleLibraryOptions options;
    options.clipSeconds = 60;
    const QString library = scratch.filePath(QStringLiteral("Long.fcpbundle"));
    SampleLibrary::build(library, options);
    return library;
}

inline ToolRun runProgram(const QString &program, const QStringList &arguments, const QString &appPath = QStringLiteral(QUORVEL_FCP_STANDIN_APP),
                   const QMap<QString, QString> &extraEnvironment = {})
{
    QProcessEnvironment environment = toolEnvironment(appPath);
    for (auto entry = extraEnvironment.cbegin(); entry != extraEnvironment.cend(); ++entry)
        environment.insert(entry.key(), entry.value());
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments, .environment = environment});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(120));
    const auto status = child->waitForExit(std::chrono::seconds(10));
    return {status && status->isExit() ? status->code : -1, QString::fromUtf8(output.standardOutput),
            QString::fromUtf8(output.standardError)};
}

inline ToolRun run(const QString &name, const QStringList &arguments, const QString &appPath = QStringLiteral(QUORVEL_FCP_STANDIN_APP))
{
    return runProgram(tool(name), arguments, appPath);
}

inline QString copyOfSample(const ScratchDir &scratch)
{
    return copyOfSampleLibrary(scratch.path(), QStringLiteral("Library.fcpbundle"));
}

inline QStringList stagingFolders(const QString &prefix)
{
    return QDir(Paths::privateTemporaryRoot()).entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace quorvel::testing
