/*
 * Locates the OpenCode executable, judges the OpenAI entry in OpenCode's global auth.json, and
 * shares that credential with a workspace by symbolic link. The search functions walk install
 * roots in order of preference, and each hit passes through launchExecutable, so callers receive a
 * link-resolved path. No state is kept between calls, so a sign-in or install made in the meantime
 * is seen by the next one. Refusals meant for the user travel as OpenCodeAuthError, while disk
 * failures surface as FileSystemError or, during the credential check, as an unreadable status.
 */
#include "shared/opencode/OpenCodeAuthService.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/BundledRuntimePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

// ---- OpenCodeAuthError ----------------------------------------------------------------------

OpenCodeAuthError::OpenCodeAuthError(Case kind, QString subject, ChatGPTAuthStatus status)
    : m_case(kind), m_subject(std::move(subject)), m_status(std::move(status))
{
    // The text is built once, after the members that description() reads are set. what() can then
    // hand out a pointer that lives as long as the error object, without allocating inside a
    // noexcept function.
    m_what = description().toUtf8();
}

OpenCodeAuthError OpenCodeAuthError::missingGlobalAuth(QString authFilePath)
{
    return {Case::missingGlobalAuth, std::move(authFilePath), {}};
}

OpenCodeAuthError OpenCodeAuthError::invalidChatGPTAuth(ChatGPTAuthStatus status)
{
    return {Case::invalidChatGPTAuth, {}, std::move(status)};
}

OpenCodeAuthError OpenCodeAuthError::unsupportedModel(QString modelId)
{
    return {Case::unsupportedModel, std::move(modelId), {}};
}

QString OpenCodeAuthError::description() const
{
    // Two cases return their own sentence around m_subject. invalidChatGPTAuth breaks out instead,
    // because its wording depends on the stored status, which the second switch turns into text.
    switch (m_case) {
    case Case::missingGlobalAuth:
        return QStringLiteral("OpenCode global auth not found at ") + m_subject
            + QStringLiteral(". Authenticate with OpenCode first, then retry.");
    case Case::unsupportedModel:
        return QStringLiteral("OpenCode direct OpenAI auth only supports OpenAI gpt* model ids in Quorvel. Received '")
            + m_subject + QStringLiteral("'.");
    case Case::invalidChatGPTAuth:
        break;
    }
    switch (m_status.kind) {
    case ChatGPTAuthStatus::Kind::valid: return QStringLiteral("ChatGPT subscription connected.");
    case ChatGPTAuthStatus::Kind::expired:
        return QStringLiteral("ChatGPT subscription auth is expired. Authenticate again, then retry.");
    case ChatGPTAuthStatus::Kind::unreadable: return m_status.message;
    case ChatGPTAuthStatus::Kind::missing:
        return QStringLiteral("ChatGPT subscription auth was not detected. Authenticate with OpenCode first, then retry.");
    }
    return {};
}

QString joinedSearchPath(const QString &leading, const QString &existing)
{
    // The colon is added only between two real entries: a trailing one would leave an empty PATH
    // element, which POSIX lookup treats as the current directory.
    return existing.isEmpty() ? leading : leading + QLatin1Char(':') + existing;
}

namespace OpenCodeAuthService {

namespace {

bool isExecutableFile(const QString &path)
{
    // access() with X_OK also succeeds on a directory that may be searched, so the regular-file
    // test is needed as well. isFile() follows links, so a link to an executable file passes.
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QString workspaceAuthLink(const QString &dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("opencode/auth.json"));
}

bool linkExists(const QString &path, struct ::stat &status)
{
    // lstat looks at the link itself, so a dangling link still counts as present and the caller
    // can tell a link from a folder or file through st_mode.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The link's destination text as a clean absolute path (a relative one is taken from the
// link's own folder); empty when it cannot be read.
QString linkDestination(const QString &link)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer.data(), std::size_t(buffer.size()));
    if (length <= 0)
        return {};
    // readlink writes no terminating zero and reports the byte count, so exactly that many bytes
    // are decoded; the rest of the buffer is uninitialized.
    const QString destination = QFile::decodeName(buffer.left(length));
    if (destination.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(destination);
    // For a link /w/opencode/auth.json holding "../a.json", this joins to /w/opencode/../a.json
    // and cleans to /w/a.json. The work is on text alone, so a destination that does not exist
    // still yields a path.
    return QDir::cleanPath(QFileInfo(link).absolutePath() + QLatin1Char('/') + destination);
}

// The npm package that carries the native OpenCode binary for this machine.
QString nativePackageName()
{
    // An architecture reported as "arm64" gives opencode-linux-arm64; "x86_64", like any name not
    // starting with "arm", gives opencode-linux-x64.
    const QString arch = QSysInfo::currentCpuArchitecture().startsWith(QLatin1String("arm")) ? QStringLiteral("arm64")
                                                                                             : QStringLiteral("x64");
    return QStringLiteral("opencode-linux-") + arch;
}

std::optional<QString> firstLauncher(const QStringList &roots)
{
    // Roots form the outer loop, so any launcher in an earlier root beats every launcher in a
    // later one. The order of launcherCandidates() decides only within a root.
    for (const QString &root : roots) {
        for (const QString &candidate : launcherCandidates()) {
            const QString path = QDir(root).filePath(candidate);
            if (isExecutableFile(path))
                return launchExecutable(path);
        }
    }
    return std::nullopt;
}

QStringList packagedRoots(const QString &resources)
{
    return {resources + QStringLiteral("/OpenCodeRuntime/opencode-cli"), resources + QStringLiteral("/opencode-cli")};
}

} // namespace

QString globalAuthFilePath()
{
    // authProcessEnvironment() points XDG_DATA_HOME at the same .local/share folder, so the
    // sign-in process and this lookup agree on the location. Change both together.
    return PlatformPaths::homeDirectory() + QStringLiteral("/.local/share/opencode/auth.json");
}

ChatGPTAuthStatus chatGPTAuthStatus(const QDateTime &now)
{
    const QString path = globalAuthFilePath();
    struct ::stat status {};
    // stat follows links, and any failure here, a dangling link included, is reported as missing
    // rather than unreadable.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return ChatGPTAuthStatus::missing();
    QByteArray bytes;
    try {
        // The file is OpenCode's, with every provider's entry: read whole, as large as this
        // machine's memory can parse (the parsed values take several times the text).
        bytes = BoundedFile::read(path, MachineMemory::physicalBytes() / 16);
    } catch (const FileSystemError &error) {
        // A file that passed stat but cannot be read, for example for lack of permission, ends
        // here as a status, so callers need not catch FileSystemError from the read.
        return ChatGPTAuthStatus::unreadable(QStringLiteral("Could not read OpenCode auth.json: ") + error.description());
    }
    const auto notInFormat = [] { return ChatGPTAuthStatus::unreadable(QStringLiteral("OpenCode auth.json is not in the expected format.")); };
    // With exceptions switched off, malformed JSON yields a discarded value. That is not an
    // object, so the next test covers both broken text and a valid document of another shape.
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object())
        return notInFormat();
    const auto entry = document.find("openai");
    // A well-formed file without an "openai" entry means the user signed in to other providers
    // only, which is missing, not a format error.
    if (entry == document.end() || entry->is_null())
        return ChatGPTAuthStatus::missing();
    if (!entry->is_object())
        return notInFormat();
    bool hasToken = false;
    // Either token is enough: an entry with an empty "access" and a filled "refresh" sets
    // hasToken. An absent or null token is passed over, but one of another type rejects the whole
    // entry.
    for (const char *key : {"access", "refresh"}) {
        const auto token = entry->find(key);
        if (token == entry->end() || token->is_null())
            continue;
        if (!token->is_string())
            return notInFormat();
        hasToken = hasToken || !token->get_ref<const std::string &>().empty();
    }
    const auto expires = entry->find("expires");
    // The type of "expires" is checked before hasToken is judged, so a malformed expiry is
    // reported as a format error even when no token is present. An absent expiry matters only once
    // a token exists.
    if (expires != entry->end() && !expires->is_null() && !expires->is_number())
        return notInFormat();
    if (!hasToken)
        return ChatGPTAuthStatus::missing();
    if (expires == entry->end() || expires->is_null())
        return ChatGPTAuthStatus::unreadable(QStringLiteral("OpenCode auth.json is missing the OpenAI expiry timestamp."));
    const double raw = expires->get<double>();
    // The expiry is accepted in seconds or milliseconds, told apart by size. 1700000000000 exceeds
    // the limit and becomes 1700000000 seconds, while 1700000000 is kept as it is; both give the
    // same expiry below.
    const double seconds = raw > 10000000000.0 ? raw / 1000.0 : raw;
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
    // The comparison is strict, so a credential whose expiry equals now is already expired.
    if (now < expiry)
        return ChatGPTAuthStatus::valid(expiry);
    return ChatGPTAuthStatus::expired(expiry);
}

bool isFinalCutAgentBroker()
{
    // An unset variable reads as an empty string and so gives false, as does any other word, such
    // as "on".
    const QString value = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable("QUORVEL_FINAL_CUT_AGENT_BROKER")).toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes");
}

bool isBackgroundAgentProcess()
{
    return processRole() == ProcessRole::backgroundAgent || isFinalCutAgentBroker();
}

std::optional<QString> appResourcesDirectory()
{
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (resources.isEmpty())
        return std::nullopt;
    return resources;
}

QStringList launcherCandidates()
{
    return {QStringLiteral("bin/opencode"), QStringLiteral("lib/node_modules/opencode-ai/bin/opencode"),
            QStringLiteral("lib/node_modules/opencode-ai/bin/.opencode"),
            QStringLiteral("lib/node_modules/opencode-ai/node_modules/") + nativePackageName() + QStringLiteral("/bin/opencode")};
}

QStringList managedAndPackagedInstallRoots()
{
    // The managed root stands first so that firstLauncher prefers it to the copies shipped in the
    // resources folder, which are added only when that folder is known.
    QStringList roots{PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli")};
    if (const auto resources = appResourcesDirectory())
        roots += packagedRoots(*resources);
    return roots;
}

std::optional<QString> locateManagedOrPackagedOpenCodeBinary()
{
    return firstLauncher(managedAndPackagedInstallRoots());
}

std::optional<QString> locateOpenCodeBinary()
{
    // The broker leaves here even when nothing is found, so it does not fall through to the system
    // locations below.
    if (isFinalCutAgentBroker())
        return locateManagedOrPackagedOpenCodeBinary();
    const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli/bin/opencode");
    if (isExecutableFile(managed))
        return launchExecutable(managed);
    // Resources named by the override are searched before the bundle's own. If they hold no
    // launcher, the search goes on instead of failing.
    if (const QString overridden = PlatformPaths::appResourcesDirectoryOverride(); !overridden.isEmpty())
        if (auto found = firstLauncher(packagedRoots(overridden)))
            return found;
    if (const QString contents = PlatformPaths::bundleContentsDirectory(); !contents.isEmpty()) {
        const QString resource = contents + QStringLiteral("/Resources/opencode");
        if (QFileInfo::exists(resource))
            return launchExecutable(resource);
    }
    const QString beside = QFileInfo(PlatformPaths::executablePath()).absolutePath() + QStringLiteral("/opencode");
    if (isExecutableFile(beside))
        return launchExecutable(beside);
    // These fixed locations come last, so a system-wide install is used only when no managed,
    // packaged or neighbouring copy was found.
    for (const char *system : {"/opt/homebrew/bin/opencode", "/usr/local/bin/opencode", "/usr/bin/opencode"}) {
        if (isExecutableFile(QString::fromLatin1(system)))
            return launchExecutable(QString::fromLatin1(system));
    }
    return std::nullopt;
}

QString launchExecutable(const QString &launcherPath)
{
    // The path is made absolute and cleaned first, because canonicalFilePath() returns an empty
    // string for a file that does not exist and the cleaned path then serves as the result.
    const QString cleaned = QDir::cleanPath(QFileInfo(launcherPath).absoluteFilePath());
    QString resolved = QFileInfo(cleaned).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = cleaned;
    // The sibling is looked up beside the resolved file, not beside the link. If /r/bin/opencode
    // links to /r/lib/node_modules/opencode-ai/bin/opencode, the place tried is
    // /r/lib/node_modules/opencode-ai/bin/.opencode; without resolving first it would be
    // /r/bin/.opencode.
    const QString sibling = QFileInfo(resolved).absolutePath() + QStringLiteral("/.opencode");
    return isExecutableFile(sibling) ? sibling : resolved;
}

void shareGlobalAuth(const QString &dataDirectory)
{
    const QString global = globalAuthFilePath();
    if (!QFileInfo::exists(global))
        throw OpenCodeAuthError::missingGlobalAuth(global);
    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("opencode"));
    struct ::stat folderStatus {};
    // The data folder belongs to the workspace, which an agent can rearrange: a link in place of
    // its "opencode" folder (to the global credential's own folder, say) is replaced by a real
    // folder, so nothing outside the workspace is ever removed or linked over.
    if (linkExists(folder, folderStatus) && !S_ISDIR(folderStatus.st_mode))
        FileOps::removeItem(folder);
    // This must follow the link check above: creating the folder while a link stood in its place
    // could accept the link's target as the existing folder.
    FileOps::makeFolders(folder);
    const QString target = workspaceAuthLink(dataDirectory);
    // The global path is cleaned the same way as linkDestination() cleans its result, so the two
    // texts can be compared directly.
    const QString wanted = QDir::cleanPath(global);
    struct ::stat status {};
    if (linkExists(target, status)) {
        // A link that already points at the credential is left alone, which makes repeated calls
        // harmless. Anything else at the target is removed first, because symlink() fails with
        // EEXIST on an occupied name.
        if (S_ISLNK(status.st_mode) && linkDestination(target) == wanted)
            return;
        FileOps::removeItem(target);
    }
    if (::symlink(QFile::encodeName(wanted).constData(), QFile::encodeName(target).constData()) != 0)
        throw FileSystemError::fromErrno(target, QStringLiteral("Linking the OpenCode credential"));
}

bool removeWorkspaceAuth(const QString &dataDirectory)
{
    struct ::stat status {};
    // Only inside a real folder of the workspace: never through a link the agent put there.
    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("opencode"));
    // The folder must be checked before the target: lstat spares only the last path component, so
    // a linked "opencode" folder would be followed when auth.json is looked up.
    if (!linkExists(folder, status) || !S_ISDIR(status.st_mode))
        return false;
    const QString target = workspaceAuthLink(dataDirectory);
    if (!linkExists(target, status))
        return false;
    FileOps::removeItem(target);
    return true;
}

void validateDirectOpenAIModel(const QString &modelId)
{
    // Trimming and lower-casing serve the test alone, so " GPT-4o " passes. The caller's id is not
    // changed, and the error quotes it as received.
    if (!Text::trimmingWhitespaceAndNewlines(modelId).toLower().startsWith(QLatin1String("gpt")))
        throw OpenCodeAuthError::unsupportedModel(modelId);
}

QMap<QString, QString> authProcessEnvironment()
{
    QMap<QString, QString> environment;
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    // The inherited variables go in first, since insert() replaces an existing key and the values
    // set below must win.
    for (const QString &name : inherited.keys())
        environment.insert(name, inherited.value(name));
    const QString home = PlatformPaths::homeDirectory();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // The broker returns with its inherited PATH and never reaches the Node.js lookup, so a
    // missing Node.js cannot make this function throw for it.
    if (isFinalCutAgentBroker())
        return environment;
    const QString nodeFolder = QFileInfo(BundledRuntimePaths::nodeExecutableURL()).absolutePath();
    // With Node.js in /n/bin and an inherited PATH of /usr/bin, the result is /n/bin:/usr/bin, so
    // the bundled node is found before a system one.
    environment.insert(QStringLiteral("PATH"), joinedSearchPath(nodeFolder, environment.value(QStringLiteral("PATH"))));
    return environment;
}

} // namespace OpenCodeAuthService

} // namespace quorvel
