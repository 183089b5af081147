#include "shared/runtimes/WorkspacePythonEnvironment.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/TerminalService.h"

#include <QFile>
#include <QStringDecoder>
#include <QFileInfo>

#include <algorithm>

namespace quorvel::WorkspacePython {

QString managedPythonBinDirectory()
{
    return PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/python/bin");
}

QString managedPythonExecutable()
{
    return managedPythonBinDirectory() + QStringLiteral("/python3");
}

QString workspaceVenvDirectory(const QString &workspace)
{
    return Paths::standardized(workspace) + QStringLiteral("/.quorvel/python_venv");
}

QString workspaceVenvBinDirectory(const QString &workspace)
{
    return workspaceVenvDirectory(workspace) + QStringLiteral("/bin");
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next piece completes.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Whether the file, read as UTF-8 and trimmed of white space and line breaks, is the marker
// value. The agent may write anything there, of any size: the file is read piece by piece, only
// the first characters after the leading white space are kept (as many as the value has), and
// the reading stops at the first other character after them, which settles the answer.
bool holdsMarkerValue(const QString &path)
{
    const QLatin1String value(markerValue);
    QString kept;
    bool started = false;
    bool differs = false;
    bool firstPiece = true;
    QByteArray tail;
    const auto take = [&](const QString &text) {
        for (const QChar character : text) {
            const bool space = Text::isWhitespaceOrNewline(character.unicode());
            if (!started && space)
                continue;
            started = true;
            if (kept.size() < value.size())
                kept.append(character);
            else if (!space)
                return false;
        }
        return true;
    };
    try {
        BoundedFile::readPieces(path, 64 * BoundedFile::kibibyte, [&](QByteArrayView piece) {
            QByteArray bytes = tail + piece.toByteArray();
            const qsizetype cut = bytes.size() - incompleteTail(bytes);
            tail = bytes.mid(cut);
            bytes.truncate(cut);
            // A byte-order mark is dropped only at the start of the file.
            QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
            if (!firstPiece)
                flags |= QStringConverter::Flag::ConvertInitialBom;
            firstPiece = false;
            QStringDecoder decoder(QStringDecoder::Utf8, flags);
            const QString text = decoder.decode(bytes);
            differs = decoder.hasError() || !take(text);
            return !differs;
        });
    } catch (const FileSystemError &) {
        return false;
    }
    return !differs && tail.isEmpty() && Text::trimmingWhitespaceAndNewlines(kept) == value;
}

} // namespace

bool isWorkspacePythonVenvReady(const QString &workspace)
{
    const QString venv = workspaceVenvDirectory(workspace);
    if (!TerminalService::isExecutableFile(venv + QStringLiteral("/bin/python3")))
        return false;
    if (!TerminalService::isExecutableFile(venv + QStringLiteral("/bin/pip3")))
        return false;
    if (!QFileInfo::exists(venv + QStringLiteral("/pyvenv.cfg")))
        return false;
    return holdsMarkerValue(venv + QStringLiteral("/.quorvel_python_version"));
}

Environment workspacePythonEnvironment(const std::optional<QString> &workspace, EnvironmentInputs inputs)
{
    if (!workspace)
        return {};
    if (inputs.sharedBinDirectory.isEmpty())
        inputs.sharedBinDirectory = managedPythonBinDirectory();
    if (inputs.sharedExecutable.isEmpty())
        inputs.sharedExecutable = managedPythonExecutable();
    if (!inputs.isSharedRuntimeUsable) {
        const QString executable = inputs.sharedExecutable;
        inputs.isSharedRuntimeUsable = [executable] { return TerminalService::isExecutableFile(executable); };
    }
    if (!inputs.isWorkspaceReady)
        inputs.isWorkspaceReady = &isWorkspacePythonVenvReady;

    const QString folder = Paths::standardized(*workspace);
    const QString name = QFileInfo(folder).fileName();
    const QString venv = workspaceVenvDirectory(folder);
    Environment result;
    if (inputs.isWorkspaceReady(folder)) {
        result.environment.insert(QStringLiteral("VIRTUAL_ENV"), venv);
        result.pathEntries = {workspaceVenvBinDirectory(folder), inputs.sharedBinDirectory};
    } else if (inputs.isSharedRuntimeUsable()) {
        result.pathEntries = {inputs.sharedBinDirectory};
        result.warning = QStringLiteral("Workspace Python venv is not ready yet for ") + name
                         + QStringLiteral(". Using the bundled shared Python runtime for this session.");
    } else {
        result.warning = QStringLiteral("Python runtime is unavailable for workspace ") + name
                         + QStringLiteral(". Expected a workspace venv at ") + venv
                         + QStringLiteral(" or an executable bundled runtime at ") + inputs.sharedExecutable
                         + QLatin1Char('.');
    }
    return result;
}

} // namespace quorvel::WorkspacePython
