/*
 * Decides for each call whether a turn acts on one project or on the whole library. resolve loads
 * the saved State and tries, in order, the library-scope flag, the user's pin and the last
 * detection; the workspace metadata counts only when no state exists. A pin or detection names a
 * project only if its library path equals the bound one after normalizedLibraryPath. The State
 * methods change memory only, so resolve sees a change once it has been saved.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"

#include "final-cut-agent/workspace/FCPTargetFileStore.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>

namespace quorvel {

namespace {

using Resolver = QuorvelFinalCutProjectTargetResolver;

// Both directions of the raw-value mapping read this table, so a new Source needs a row here;
// without one rawValue returns a null string. resolve also writes "manual" and "library_only" as
// literals, which must stay equal to these.
constexpr std::pair<Resolver::Source, const char *> sourceTexts[] = {
    {Resolver::Source::sdk, "sdk"},
    {Resolver::Source::axConfirmedByFilesystem, "ax_confirmed_by_filesystem"},
    {Resolver::Source::manual, "manual"},
    {Resolver::Source::libraryOnly, "library_only"},
};

FCPResolvedTurnTarget libraryTarget(const QString &source)
{
    return {QStringLiteral("library"), std::nullopt, std::nullopt, std::nullopt, source};
}

FCPResolvedTurnTarget fromWorkspaceBinding(const std::optional<QuorvelFinalCutWorkspaceMetadata> &metadata)
{
    const QString source = QStringLiteral("workspace_binding");
    if (!metadata)
        return libraryTarget(source);
    const auto &host = metadata->host;
    // The kind is compared trimmed and in lower case, so " Project " counts. A project context
    // with a blank name still falls back to the library.
    const bool projectContext = host.contextKind && Text::trimmingWhitespaceAndNewlines(*host.contextKind).toLower() == QLatin1String("project");
    const QString projectName = Text::trimmingWhitespaceAndNewlines(host.projectName.value_or(QString()));
    if (!projectContext || projectName.isEmpty())
        return libraryTarget(source);
    return {QStringLiteral("project"), projectName, host.eventName, host.eventPath, source};
}

} // namespace

QString QuorvelFinalCutProjectTargetResolver::rawValue(Source source)
{
    for (const auto &[value, text] : sourceTexts) {
        if (value == source)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<QuorvelFinalCutProjectTargetResolver::Source> QuorvelFinalCutProjectTargetResolver::sourceFromRaw(
    const QString &raw)
{
    for (const auto &[value, text] : sourceTexts) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

void QuorvelFinalCutProjectTargetResolver::State::recordAffirmativeDetection(const ProjectIdentity &identity)
{
    lastAffirmativelyDetectedProject = identity;
}

void QuorvelFinalCutProjectTargetResolver::State::recordUserSetProject(const ProjectIdentity &identity)
{
    lastUserSetProject = identity;
    userSelectedLibraryScope = false;
}

// The last detection is kept but has no effect while the flag is set, because resolve tests the
// flag first; recordUserSetProject is what clears it.
void QuorvelFinalCutProjectTargetResolver::State::selectLibraryScope()
{
    lastUserSetProject.reset();
    userSelectedLibraryScope = true;
}

QuorvelFinalCutProjectTargetResolver::ProjectIdentity QuorvelFinalCutProjectTargetResolver::userSelectedIdentity(
    const QString &libraryPath, const QString &eventName, const QString &eventPath, const QString &projectName)
{
    return {libraryPath, libraryNameOfPath(libraryPath), eventName, eventPath, projectName, Source::manual};
}

QString QuorvelFinalCutProjectTargetResolver::libraryNameOfPath(const QString &libraryPath)
{
    // completeBaseName is empty for a path ending in "/", so closing slashes go first; the size
    // check keeps "/" itself. Only the last suffix is cut: "/V/My.Trip.fcpbundle/" gives
    // "My.Trip".
    QString path = libraryPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).completeBaseName();
}

FCPResolvedTurnTarget QuorvelFinalCutProjectTargetResolver::resolve(
    const QString &workspacePath, const std::optional<QString> &boundLibraryPath,
    const std::optional<QuorvelFinalCutWorkspaceMetadata> &workspaceMetadata)
{
    const std::optional<State> state = FCPTargetFileStore::load(workspacePath);
    if (!state)
        return fromWorkspaceBinding(workspaceMetadata);
    if (state->userSelectedLibraryScope)
        return libraryTarget(QStringLiteral("manual"));
    // A pin hides the detection completely: if the pin belongs to another library, the result is
    // the library and not the detected project.
    const std::optional<ProjectIdentity> &candidate =
        state->lastUserSetProject ? state->lastUserSetProject : state->lastAffirmativelyDetectedProject;
    const QString libraryOnly = QStringLiteral("library_only");
    if (!candidate || !boundLibraryPath)
        return libraryTarget(libraryOnly);
    if (normalizedLibraryPath(candidate->libraryPath) != normalizedLibraryPath(*boundLibraryPath))
        return libraryTarget(libraryOnly);
    return {QStringLiteral("project"), candidate->projectName, candidate->eventName, candidate->eventPath,
            rawValue(candidate->source)};
}

QString normalizedLibraryPath(const QString &path)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(path);
    if (trimmed.isEmpty())
        return {};
    // NFC makes an accented letter stored as one code point equal to the same letter stored as
    // base plus combining mark. Blank input has returned above, so it is never made absolute.
    return Paths::standardized(trimmed).normalized(QString::NormalizationForm_C);
}

} // namespace quorvel
