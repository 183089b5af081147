#include "shared/local-api/FFmpegSandbox.h"

#include "platform/sandbox/OpenSupervisor.h"
#include "platform/sandbox/Sandbox.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <unistd.h>

namespace quorvel::FFmpegSandbox {

namespace {

const QStringList &keptFiles()
{
    static const QStringList files{"workspace.json", "ASSET_MANIFEST.md", "CLAUDE.md", "AGENTS.md", "FCPXML_SPEC.md",
                                   "fcp/current_library.fcpxml", "fcp/current_project.fcpxml", ".current_spec.yaml",
                                   ".project_metadata.json"};
    return files;
}

const QStringList &keptFolders()
{
    static const QStringList folders{".quorvel", ".opencode", ".claude", ".codex", ".git", "fcp/threads", ".spec_history"};
    return folders;
}

// The folder a tool is installed in: the one above "bin", else its own.
QString installFolder(const QString &executable)
{
    const QFileInfo info(executable);
    const QDir folder = info.absoluteDir();
    return folder.dirName() == u"bin" ? QFileInfo(folder.absolutePath()).absolutePath() : folder.absolutePath();
}

// A program built with AddressSanitizer reserves terabytes of address space for its shadow memory
// as it starts, which no address-space limit lets it have.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool reservesShadowMemory = true;
#else
constexpr bool reservesShadowMemory = false;
#endif

std::atomic<std::uint64_t> machineMemoryForTesting{0};

std::uint64_t machineMemory()
{
    if (const std::uint64_t testing = machineMemoryForTesting.load(); testing > 0)
        return testing;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : std::uint64_t(16) << 30;
}

} // namespace

QString toolExecutable(bool ffprobe)
{
    const std::optional<QUrl> url = ffprobe ? FFprobeService::executableURL() : FFmpegService::resolveExecutableURL(std::nullopt);
    return url ? url->toLocalFile() : QString();
}

std::uint64_t memoryBudgetBytes()
{
    return machineMemory() / childrenAtOnce;
}

void setMachineMemoryForTesting(std::optional<std::uint64_t> bytes)
{
    machineMemoryForTesting = bytes.value_or(0);
}

QString memoryBudgetNote()
{
    const double gibibytes = double(memoryBudgetBytes()) / double(std::uint64_t(1) << 30);
    return QStringLiteral("The tool ran out of the memory each command may use: %1 GiB, this machine's memory shared by the %2 "
                          "commands that may run at once.")
        .arg(QString::number(gibibytes, 'f', 1))
        .arg(childrenAtOnce);
}

bool isKeptByTheWorkspace(const QString &relative)
{
    if (relative.isEmpty())
        return true;
    const auto same = [&](const QString &kept) { return relative.compare(kept, Qt::CaseInsensitive) == 0; };
    return std::any_of(keptFiles().begin(), keptFiles().end(), same)
        || std::any_of(keptFolders().begin(), keptFolders().end(), [&](const QString &kept) {
               return same(kept) || relative.startsWith(kept + u'/', Qt::CaseInsensitive);
           });
}

QString keptByTheWorkspaceRefusal(const QString &named)
{
    return QStringLiteral("Refusing to write ") + named
        + QStringLiteral(": the workspace keeps it for itself. Choose a path under renders/, generated/ or assets/.");
}

namespace {

SandboxPolicy policyOf(const Run &run)
{
    SandboxPolicy policy;
    policy.readable = QStringList{run.workspace} + run.mediaRoots;
    // Only the private folder: a file of the workspace the child could open for writing might be
    // a hard link to one outside, which Landlock, allowing by path, would let it write through.
    // What it makes there is moved into the workspace by name, never replacing a link's target.
    policy.writable = {run.privateFolder};
    if (!run.executable.isEmpty())
        policy.executable = {installFolder(run.executable)};
    // This build's own programs share its instrumentation: under AddressSanitizer they run
    // without the memory budget and read what the instrumentation reads; every other limit
    // holds. The budget bounds what a filter that keeps its whole input (reverse, loop) or a
    // hostile file can make the tool take: the memory it holds resident, not what it reserves,
    // so that an encoder sizing its pools for every core (SVT-AV1 reserves several times what it
    // uses) runs.
    if (run.ownProgram && reservesShadowMemory)
        policy.readable << Sandbox::instrumentationReadable();
    else
        policy.residentBytes = memoryBudgetBytes();
    policy.fileSizeBytes = std::uint64_t(64) << 30;
    if (run.fileSizeBytes > 0)
        policy.fileSizeBytes = std::min(policy.fileSizeBytes, run.fileSizeBytes);
    policy.openFiles = 4096;
    // Every core busy for the whole time-out, and a little more: CPU time counts all threads.
    const auto cores = std::uint64_t(std::max(1, QThread::idealThreadCount()));
    if (run.timeoutSeconds > 0)
        policy.cpuSeconds = std::uint64_t(std::ceil(run.timeoutSeconds)) * cores + 10;
    return policy;
}

} // namespace

std::shared_ptr<const Sandbox> make(const Run &run)
{
    return Sandbox::prepare(policyOf(run));
}

std::shared_ptr<const OpenRules> readRules(const QString &workspace, const QStringList &mediaRoots)
{
    return OpenRules::of(policyOf({workspace, mediaRoots, QString(), QString()}));
}

} // namespace quorvel::FFmpegSandbox
