/*
 * Validates a document by handing copies of it and of the matching DTD to xmllint and turning the
 * outcome into sentences. validate checks its preconditions first (root name, version, DTD, tool)
 * and returns at the first that fails, before any scratch folder exists. checkInScratch then
 * writes the files, runs the child under a deadline and reads back its error output. validate owns
 * the folder and the descriptor, so both are released when checkInScratch returns and when it
 * throws one of the errors caught there.
 */
#include "final-cut-agent/fcpxml/FCPXMLDTDValidation.h"

#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/UuidText.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "shared/toolkit/BoundedSubprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// What the validator reports when a step before the tool's verdict fails.
struct CouldNotRun {
    QString description;
};

const QString scratchPrefix = QStringLiteral("quorvel fcpxml dtd ");

// Rejects a directory that happens to bear a DTD's name as well as a file this process may not
// read, so the search can move on to the next candidate.
bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

// What the validator wrote, trimmed; unreadable output counts as none. The report carries it whole
// while the machine can hold it several times over (the bytes, their text, the report and the
// reply that quotes it); only past that does it keep the end, where the validator's verdict is,
// and say how much of its start was left out.
QString validatorOutput(const QString &path)
{
    // The bound is a sixteenth of physical memory, which is 1 GiB on a machine with 16 GiB.
    try {
        return BoundedFile::readOutputText(path, MachineMemory::physicalBytes() / 16);
    } catch (const FileSystemError &) {
        return {};
    }
}

// Runs the scratch steps; the scratch folder and the descriptor are cleaned up by the caller.
QStringList checkInScratch(const QString &xml, const QString &dtd, const QString &scratch, UniqueFd &stderrFile,
                           const FCPXMLDTDValidation::Tool &tool)
{
    const QString dtdCopy = Paths::joined(scratch, QFileInfo(dtd).fileName());
    FileOps::copyItem(dtd, dtdCopy);
    const QString candidate = Paths::joined(scratch, QStringLiteral("candidate.fcpxml"));
    AtomicFile::write(candidate, FCPXMLDTDValidation::withoutStandaloneDeclaration(xml).toUtf8(), 0600);
    const QString stderrPath = Paths::joined(scratch, QStringLiteral("xmllint.stderr"));
    // The descriptor goes straight into the caller's UniqueFd, so the caller can close it even
    // when a later step throws.
    stderrFile = UniqueFd(::open(QFile::encodeName(stderrPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!stderrFile.isValid())
        throw FileSystemError::fromErrno(stderrPath, QStringLiteral("create"));

    SpawnOptions options;
    options.program = tool.xmllintPath;
    // --noout suppresses the echo of the parsed document, --nonet bars network fetches, and
    // --dtdvalid validates against the DTD copy given here instead of one the document names.
    options.arguments = {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"),
                         Paths::fileURLText(dtdCopy), Paths::fileURLText(candidate)};
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::descriptor;
    options.standardErrorDescriptor = stderrFile.get();
    const std::unique_ptr<ChildProcess> child = ChildProcess::spawn(options);
    const bool timedOut = BoundedSubprocess::waitForExit(*child, QStringLiteral("FCPXML DTD validator"), tool.timeoutSeconds);
    // fsync reports EINVAL for a descriptor that does not support syncing, so that is not treated
    // as a failure. Any other error ends the check as "could not run" through the catch in
    // validate.
    if (::fsync(stderrFile.get()) != 0 && errno != EINVAL)
        throw FileSystemError::fromErrno(stderrPath, QStringLiteral("flush"));

    QString detail = validatorOutput(stderrPath);
    // The deadline is tested before the exit status, so a run that was cut off is not judged by
    // its status.
    if (timedOut)
        return {QStringLiteral("DTD validation timed out after 15 seconds.")};
    const ExitStatus status = *child->exitStatus();
    // The status alone decides: a successful run gives an empty list even if xmllint wrote
    // something to its error output.
    if (status.succeeded())
        return {};
    // The scratch folder has a random name, so its path is replaced, as a plain path and as a file
    // URL, to leave a stable file name in the report.
    detail.replace(candidate, QStringLiteral("candidate.fcpxml"));
    detail.replace(Paths::fileURLText(candidate), QStringLiteral("candidate.fcpxml"));
    if (detail.isEmpty()) {
        // The tool's own status: its exit code, or the number of the signal that ended it.
        detail = QStringLiteral("xmllint exited with status ") + QString::number(status.code) + QLatin1Char('.');
    }
    return {QStringLiteral("DTD validation failed.\n") + detail};
}

} // namespace

// The "unavailable" message in validate reads the first two entries by index, so the list must
// keep at least two.
QStringList FCPXMLDTDValidation::dtdFileNames(const QString &version)
{
    QString underscored = version;
    underscored.replace(QLatin1Char('.'), QLatin1Char('_'));
    return {QStringLiteral("FCPXMLv") + underscored + QStringLiteral(".dtd"),
            QStringLiteral("fcpxml-") + version + QStringLiteral(".dtd")};
}

// The order is the priority, since locateDTD stops at its first hit. A blank environment variable
// counts as unset. Nothing here tests whether a folder exists; a missing one simply yields no
// readable file later.
QStringList FCPXMLDTDValidation::dtdSearchFolders()
{
    QStringList folders;
    const QString overridden = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable("QUORVEL_FCPXML_DTD_DIR"));
    if (!overridden.isEmpty())
        folders << overridden;
    for (const QString &application : FCPXMLProfileService::finalCutApplicationCandidates()) {
        const QString frameworks = Paths::joined(application, QStringLiteral("Contents/Frameworks"));
        folders << Paths::joined(frameworks, QStringLiteral("Interchange.framework/Versions/A/Resources"))
                << Paths::joined(frameworks, QStringLiteral("Flexo.framework/Versions/A/Resources"));
    }
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (!resources.isEmpty())
        folders << Paths::joined(resources, QStringLiteral("FCPXMLDTD"));
    return folders;
}

std::optional<QString> FCPXMLDTDValidation::locateDTD(const QString &version)
{
    const QStringList names = dtdFileNames(version);
    // Folders form the outer loop, so either file name in an earlier folder beats the first name
    // in a later one.
    for (const QString &folder : dtdSearchFolders()) {
        for (const QString &name : names) {
            const QString path = Paths::joined(folder, name);
            if (isReadableFile(path))
                return path;
        }
    }
    return std::nullopt;
}

// XML forbids standalone="yes" when external declarations affect the content, for instance by
// supplying attribute defaults, so checking against a separate DTD could report an error about the
// marker itself. Only a declaration starting at the very first character is considered;
// standalone="no" stays, and text without a declaration comes back unchanged.
QString FCPXMLDTDValidation::withoutStandaloneDeclaration(const QString &xml)
{
    static const QRegularExpression declaration(QStringLiteral("^<\\?xml\\b[^>]*\\?>"));
    static const QRegularExpression standalone(QStringLiteral("\\s+standalone\\s*=\\s*(\"yes\"|'yes')"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = declaration.match(xml);
    if (!match.hasMatch())
        return xml;
    QString shortened = match.captured(0);
    shortened.remove(standalone);
    return shortened + xml.mid(match.capturedEnd(0));
}

QStringList FCPXMLDTDValidation::validate(const QString &xml, FCPXMLElement root)
{
    return validate(xml, root, Tool());
}

QStringList FCPXMLDTDValidation::validate(const QString &xml, FCPXMLElement root, const Tool &tool)
{
    if (!root.isNamed("fcpxml"))
        return {QStringLiteral("DTD validation could not run because the root element is not <fcpxml>.")};
    // \d as the platform's regular expressions read it: any decimal digit, not ASCII alone.
    static const QRegularExpression versionPattern(QStringLiteral("^\\d+\\.\\d+$"), QRegularExpression::UseUnicodePropertiesOption);
    const std::optional<QString> version = root.trimmedAttribute("version");
    // dtdFileNames builds the version into a file name, so it must be digits, one dot, digits:
    // "1.14" passes, while "1", "1.14.1" and "../1.0" are turned away.
    if (!version || !versionPattern.match(*version).hasMatch())
        return {QStringLiteral("DTD validation requires a supported fcpxml/@version such as 1.14.")};
    const std::optional<QString> dtd = locateDTD(*version);
    if (!dtd) {
        const QStringList names = dtdFileNames(*version);
        return {QStringLiteral("FCPXML DTD ") + *version + QStringLiteral(" is unavailable. Install a Final Cut version that provides ")
                + names[0] + QStringLiteral(" or ") + names[1] + QLatin1Char('.')};
    }
    const QFileInfo xmllint(tool.xmllintPath);
    if (!xmllint.isFile() || !xmllint.isExecutable())
        return {QStringLiteral("DTD validation could not run because ") + tool.xmllintPath + QStringLiteral(" is unavailable.")};

    QString scratch;
    UniqueFd stderrFile;
    QStringList result;
    try {
        // scratch is set before mkdir runs, so clean-up is attempted even when mkdir fails; it
        // stays empty only if building the path threw. mkdir refuses an existing path, so the
        // folder used is a new one, open to its owner alone.
        scratch = Paths::joined(Paths::privateTemporaryRoot(), scratchPrefix + uuidText(QUuid::createUuid()));
        if (::mkdir(QFile::encodeName(scratch).constData(), 0700) != 0)
            throw FileSystemError::fromErrno(scratch, QStringLiteral("create"));
        result = checkInScratch(xml, *dtd, scratch, stderrFile, tool);
    } catch (const FileSystemError &error) {
        result = {QStringLiteral("DTD validation could not run: ") + error.description()};
    } catch (const ProcessError &error) {
        result = {QStringLiteral("DTD validation could not run: ") + error.description()};
    }
    stderrFile.reset();
    if (!scratch.isEmpty()) {
        try {
            FileOps::removeItem(scratch, true);
        } catch (const FileSystemError &) {
            // Clean-up is best effort; the private root is ours alone.
        }
    }
    return result;
}

} // namespace quorvel
