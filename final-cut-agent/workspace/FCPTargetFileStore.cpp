/*
 * Stores the resolver's target state as JSON, going through DTO structs that fix the file's keys.
 * load() decodes, checks the version and converts each project, turning failures into errors that
 * carry the file's path; save() runs the conversion the other way and writes inside the workspace
 * root. Neither takes the lock itself. update() holds it across load, change and save, so that two
 * updates of one workspace cannot lose each other's changes.
 */
#include "final-cut-agent/workspace/FCPTargetFileStore.h"

#include "final-cut-agent/workspace/DecodingErrorText.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "final-cut-agent/workspace/WorkspacePathLocks.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/FileOps.h"

namespace quorvel {

namespace {

using Resolver = QuorvelFinalCutProjectTargetResolver;

// The file form of a project. Both conversions below fill their structs by position, so the field
// order here must stay in step with them.
struct ProjectDTO {
    static constexpr const char *codingTypeName = "ProjectDTO";
    QString libraryPath;
    QString libraryName;
    QString eventName;
    QString eventPath;
    QString projectName;
    // Kept as raw text, so an unknown source still decodes and can be reported as its own error
    // with the stored value.
    QString source;

    template <class C>
    void code(C &c)
    {
        c.required("libraryPath", libraryPath);
        c.required("libraryName", libraryName);
        c.required("eventName", eventName);
        c.required("eventPath", eventPath);
        c.required("projectName", projectName);
        c.required("source", source);
    }
};

struct TargetFileDTO {
    static constexpr const char *codingTypeName = "TargetFileDTO";
    // save() never sets this, so the default is the version written, and load() accepts no other.
    qint64 schemaVersion = 1;
    std::optional<ProjectDTO> lastAffirmativelyDetectedProject;
    std::optional<ProjectDTO> lastUserSetProject;
    bool userSelectedLibraryScope = false;

    // One description serves both decoding and encoding. Either project may be absent, but a file
    // without schemaVersion or userSelectedLibraryScope fails to decode.
    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.optional("lastAffirmativelyDetectedProject", lastAffirmativelyDetectedProject);
        c.optional("lastUserSetProject", lastUserSetProject);
        c.required("userSelectedLibraryScope", userSelectedLibraryScope);
    }
};

// An absent project stays absent, while an unknown source throws instead of dropping the project
// or guessing a source.
std::optional<Resolver::ProjectIdentity> identityFrom(const std::optional<ProjectDTO> &dto, const QString &file)
{
    if (!dto)
        return std::nullopt;
    const std::optional<Resolver::Source> source = Resolver::sourceFromRaw(dto->source);
    if (!source)
        throw FCPTargetFileStoreError::unknownProjectSource(file, dto->source);
    return Resolver::ProjectIdentity{dto->libraryPath, dto->libraryName, dto->eventName,
                                     dto->eventPath,   dto->projectName, *source};
}

std::optional<ProjectDTO> dtoFrom(const std::optional<Resolver::ProjectIdentity> &identity)
{
    if (!identity)
        return std::nullopt;
    return ProjectDTO{identity->libraryPath, identity->libraryName, identity->eventName,
                      identity->eventPath,   identity->projectName, Resolver::rawValue(identity->source)};
}

} // namespace

FCPTargetFileStoreError::FCPTargetFileStoreError(Case errorCase, QString path, QString detail)
    : m_case(errorCase), m_path(std::move(path)), m_detail(std::move(detail))
{
    m_what = description().toStdString();
}

QString FCPTargetFileStoreError::description() const
{
    if (m_case == Case::corruptTargetFile)
        return QStringLiteral("Final Cut turn-target file is unreadable at ") + m_path + QStringLiteral(": ") + m_detail;
    return QStringLiteral("Final Cut turn-target file at ") + m_path
           + QStringLiteral(" has an unrecognized project source '") + m_detail
           + QStringLiteral("'. Refusing to coerce it to a trusted priority rung.");
}

QString FCPTargetFileStore::fileLocation(const QString &workspacePath)
{
    return QuorvelFinalCutWorkspacePaths(workspacePath).join(QStringLiteral(".quorvel/fcp_target.json"));
}

std::optional<FCPTargetFileStore::State> FCPTargetFileStore::load(const QString &workspacePath)
{
    const QString file = fileLocation(workspacePath);
    if (!FileOps::itemExists(file))
        return std::nullopt;
    TargetFileDTO dto;
    // Covers reading as well as decoding, so a file that cannot be read also becomes
    // corruptTargetFile. identityFrom() runs after this block, so unknownProjectSource reaches the
    // caller unwrapped.
    try {
        dto = coding::decodeJson<TargetFileDTO>(BoundedFile::read(file, WorkspaceFiles::smallFileCap));
    } catch (const std::exception &error) {
        throw FCPTargetFileStoreError::corruptTargetFile(file, describeDecodingError(error));
    }
    if (dto.schemaVersion != 1) {
        throw FCPTargetFileStoreError::corruptTargetFile(
            file, QStringLiteral("Unsupported schemaVersion %1.").arg(dto.schemaVersion));
    }
    State state;
    state.lastAffirmativelyDetectedProject = identityFrom(dto.lastAffirmativelyDetectedProject, file);
    state.lastUserSetProject = identityFrom(dto.lastUserSetProject, file);
    state.userSelectedLibraryScope = dto.userSelectedLibraryScope;
    return state;
}

void FCPTargetFileStore::save(const State &state, const QString &workspacePath)
{
    TargetFileDTO dto;
    dto.lastAffirmativelyDetectedProject = dtoFrom(state.lastAffirmativelyDetectedProject);
    dto.lastUserSetProject = dtoFrom(state.lastUserSetProject);
    dto.userSelectedLibraryScope = state.userSelectedLibraryScope;
    // The whole content is encoded before the write starts, so an encoding failure leaves the file
    // alone.
    const QByteArray bytes = coding::encodeJson(dto, coding::JsonStyle::file);
    WorkspaceFiles::writeInsideWorkspace(QuorvelFinalCutWorkspacePaths(workspacePath).root,
                                         fileLocation(workspacePath), bytes);
}

void FCPTargetFileStore::update(const QString &workspacePath, const std::function<void(State &)> &mutate)
{
    // mutate runs with the lock held, and std::mutex is not recursive, so it must not call
    // update() or withTargetFileLock() for the same workspace.
    withTargetFileLock(workspacePath, [&] {
        // Only a missing file gives an empty state. An unreadable one throws here, and a throw
        // from mutate also skips the save, so the stored file is not replaced.
        State state = load(workspacePath).value_or(State{});
        mutate(state);
        save(state, workspacePath);
    });
}

std::mutex &FCPTargetFileStore::targetFileMutex(const QString &workspacePath)
{
    static WorkspacePathLocks locks;
    return locks.forWorkspace(workspacePath);
}

} // namespace quorvel
