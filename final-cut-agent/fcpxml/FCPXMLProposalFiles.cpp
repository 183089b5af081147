/*
 * Writes proposals and previews into folders under the workspace's fcp/proposals. A proposal is
 * canonicalized, named, validated and passed through the importer check before its folder is made,
 * so a rejected document leaves nothing on disk. A preview is likewise built before any folder is
 * touched, and goes either into the folder of a given proposal id or into a new one. Both paths
 * check that the proposals folder lies inside the workspace before they write.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <sys/stat.h>

namespace quorvel {

namespace {

// The workspace's fcp/proposals folder (the workspace layout names it; this library sits below
// the workspace library and cannot ask it).
QString proposalsDirectory(const QString &workspace)
{
    return Paths::joined(Paths::standardized(workspace), QStringLiteral("fcp/proposals"));
}

// mkpath also makes missing parents and succeeds when the folder is already there, so this can be
// called on each write.
void makeFolders(const QString &path)
{
    if (!QDir().mkpath(path))
        throw FileSystemError::fromErrno(path, QStringLiteral("create"));
}

// The agent owns the workspace and may have put a link where a proposal folder goes; nothing
// is written through one to a folder outside the workspace.
void requireInsideWorkspace(const QString &workspace, const QString &folder)
{
    if (!Paths::isInside(folder, workspace)) {
        throw FCPXMLProfileError::proposalWriteFailed(QStringLiteral("the proposal folder ") + folder
                                                      + QStringLiteral(" leads outside the workspace."));
    }
}

// The proposals folder, checked before it is made and before anything is made inside it.
QString checkedProposalsDirectory(const QString &workspace)
{
    const QString proposals = proposalsDirectory(workspace);
    requireInsideWorkspace(workspace, proposals);
    makeFolders(proposals);
    // Again, in case a link took the folder's place while it was made.
    requireInsideWorkspace(workspace, proposals);
    return proposals;
}

// The punctuation is removed to give a simple folder name: a time of 03:04:05.678 becomes
// 030405678. Two calls within one millisecond get the same stamp, and createProposalFolder then
// tells them apart by suffix.
std::pair<QString, QString> makeNewProposalFolder(const QString &proposals)
{
    QString stamp = iso8601MillisecondsText(QDateTime::currentDateTimeUtc());
    stamp.remove(QLatin1Char(':')).remove(QLatin1Char('.')).remove(QLatin1Char('+'));
    return FCPXMLProfileService::createProposalFolder(proposals, QStringLiteral("proposal-") + stamp);
}

} // namespace

// Returns the name actually used along with its path, since it may differ from the one asked for.
// With "a" taken it tries "a-2", then "a-3", up to "a-1000". The parent folder must exist, because
// mkdir makes one level only.
std::pair<QString, QString> FCPXMLProfileService::createProposalFolder(const QString &proposals, const QString &identifier)
{
    for (int attempt = 1;; ++attempt) {
        const QString candidate = attempt == 1 ? identifier : identifier + QLatin1Char('-') + QString::number(attempt);
        const QString folder = Paths::joined(proposals, candidate);
        // mkdir both tests and claims the name in one step and fails if it exists. Asking first
        // and creating afterwards would let two writers settle on the same folder.
        if (::mkdir(QFile::encodeName(folder).constData(), 0755) == 0)
            return {candidate, folder};
        // Only a taken name is worth another try; any other error would recur, and the cap keeps
        // the loop finite.
        if (errno != EEXIST || attempt >= 1000)
            throw FileSystemError::fromErrno(folder, QStringLiteral("create"));
    }
}

// A name of nothing but whitespace counts as missing. Callers should use the returned text, which
// is trimmed.
QString FCPXMLProfileService::requireProposalProjectName(const QString &projectName)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(projectName);
    if (trimmed.isEmpty())
        throw FCPXMLProfileError::missingProposalProjectName();
    return trimmed;
}

FCPXMLProfileService::ProposalWrite FCPXMLProfileService::writeProposal(const QString &workspace, const QString &xml,
                                                                        const QString &projectName,
                                                                        const ImporterValidator &importerValidator)
{
    const QString canonical = canonicalXMLString(xml);
    const QString name = requireProposalProjectName(projectName);
    const QString named = fittedProposal(canonical, name);
    // Validation runs on the named and fitted text, the same text that is written and returned, so
    // the report describes the file on disk.
    FCPXMLProfileValidationReport report = validate(named);
    if (!report.success)
        throw FCPXMLProfileError::invalidXML(report.errors.join(QLatin1Char('\n')));
    // The importer sees only documents that have passed the profile checks.
    const ImporterCheck importer = importerValidator(named);
    if (importer.failure)
        throw FCPXMLProfileError::importerValidationFailed(*importer.failure);
    // Importer warnings are kept twice: on their own, and merged into the general list, where a
    // text present in both appears once.
    if (!importer.warnings.isEmpty()) {
        report.importerWarnings = importer.warnings;
        report.warnings = sortedUniqueTexts(report.warnings + importer.warnings);
    }

    ProposalWrite written;
    // File errors are rewrapped so the caller sees one error type; an FCPXMLProfileError from the
    // workspace check passes through as it is.
    try {
        const auto [identifier, folder] = makeNewProposalFolder(checkedProposalsDirectory(workspace));
        written.identifier = identifier;
        written.proposedFile = Paths::joined(folder, QStringLiteral("proposed.fcpxml"));
        AtomicFile::write(written.proposedFile, named.toUtf8());
        AtomicFile::write(Paths::joined(folder, QStringLiteral("preflight.json")),
                          coding::writeJson(report.jsonObject(), coding::JsonStyle::file));
    } catch (const FileSystemError &error) {
        throw FCPXMLProfileError::proposalWriteFailed(error.description());
    }
    written.xml = named;
    // Moved only now, because preflight.json is made from the same report above.
    written.report = std::move(report);
    return written;
}

FCPXMLProfileService::PreviewWrite FCPXMLProfileService::writePreview(const QString &workspace, const QString &xml,
                                                                     const std::optional<QString> &proposalID)
{
    PreviewWrite written;
    written.preview = buildPreview(xml);
    // The id becomes a path component below, so it is checked before it is joined to anything.
    if (proposalID && !FileOps::isSafeFileName(*proposalID)) {
        throw FCPXMLProfileError::proposalWriteFailed(QStringLiteral("proposal id '") + *proposalID
                                                      + QStringLiteral("' is not a plain folder name."));
    }
    const QString proposals = checkedProposalsDirectory(workspace);
    QString folder;
    if (proposalID) {
        written.identifier = *proposalID;
        folder = Paths::joined(proposals, *proposalID);
        // The parent has been checked, but the folder named by the id could itself be a link. An
        // existing folder is accepted, which lets a preview join the proposal already there.
        requireInsideWorkspace(workspace, folder);
        makeFolders(folder);
    } else {
        std::tie(written.identifier, folder) = makeNewProposalFolder(proposals);
    }
    written.previewFile = Paths::joined(folder, QStringLiteral("preview.yaml"));
    AtomicFile::write(written.previewFile, written.preview.yaml.toUtf8());
    return written;
}

} // namespace quorvel
