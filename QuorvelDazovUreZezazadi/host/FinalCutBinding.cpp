/*
 * Supplies the values around a Final Cut binding: parsed context kinds, the reduction of a binding
 * to its library alone, the errors for absent host objects, and a variable lookup on host objects.
 * The reduction normalises the paths once, in the constructor, and libraryOnlyBinding() then
 * copies those results, so repeated calls on one library give equal bindings.
 */
#include "QuorvelDazovUreZezazadi/host/FinalCutBinding.h"

#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"

#include "platform/foundation/Paths.h"

namespace quorvel {

// The match is exact and case-sensitive: "Library" yields nullopt, not a default kind.
std::optional<FinalCutContextKind> finalCutContextKind(const QString &rawValue)
{
    if (rawValue == QLatin1String("library"))
        return FinalCutContextKind::library;
    if (rawValue == QLatin1String("project"))
        return FinalCutContextKind::project;
    if (rawValue == QLatin1String("event"))
        return FinalCutContextKind::event;
    return std::nullopt;
}

AuthoritativeFinalCutLibrary::AuthoritativeFinalCutLibrary(const FinalCutBinding &binding, QString source)
    : libraryPath(FCPSensorCore::canonicalPath(binding.libraryPath))
    , libraryName(binding.libraryName)
    , workspacePath(Paths::standardized(binding.workspacePath))
    , source(std::move(source))
{
}

FinalCutBinding AuthoritativeFinalCutLibrary::libraryOnlyBinding() const
{
    FinalCutBinding binding;
    binding.libraryPath = libraryPath;
    binding.libraryName = libraryName;
    // The project fields carry fixed markers instead of staying empty, while the event fields are
    // left empty.
    binding.projectName = libraryWorkspaceProjectName;
    binding.projectUID = QStringLiteral("library-only");
    binding.sequenceName = libraryName;
    binding.workspacePath = workspacePath;
    binding.contextKind = FinalCutContextKind::library;
    return binding;
}

// m_what is declared after m_description, so it is built from the filled member, not from the
// moved-from parameter.
FinalCutBindingError::FinalCutBindingError(Case kind, QString description)
    : m_case(kind), m_description(std::move(description)), m_what(m_description.toStdString())
{
}

FinalCutBindingError FinalCutBindingError::missingEvent(const QString &projectName)
{
    return {Case::missingEvent, QStringLiteral("Final Cut did not expose an Event for project ") + projectName
                                    + QLatin1Char('.')};
}

FinalCutBindingError FinalCutBindingError::missingLibrary(const QString &eventName)
{
    return {Case::missingLibrary, QStringLiteral("Final Cut did not expose a Library for event ") + eventName
                                      + QLatin1Char('.')};
}

FinalCutBindingError FinalCutBindingError::missingProject()
{
    return {Case::missingProject,
            QStringLiteral("Final Cut did not expose an active Project. Open a timeline, then refresh.")};
}

std::shared_ptr<FCPXObject> FCPXObject::ivarObject(const QString &ivar, Kind wanted) const
{
    // A null variable or one of another kind does not end the search: if the derived class holds
    // an event under this name and its base a library, asking for a library returns the base's
    // object.
    for (const ClassLevel &level : classChain) {
        const auto found = level.objectIvars.find(ivar);
        if (found != level.objectIvars.end() && *found && (*found)->kind == wanted)
            return *found;
    }
    return nullptr;
}

} // namespace quorvel
