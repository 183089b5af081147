#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLDTDValidation.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

// Linux has no registry of applications by bundle identifier. The Final Cut stand-in's
// application folder, named by FCP_APP_PATH as the framework tools read it, answers for the
// first identifier, the one the full edition registers.
QStringList registeredApplications()
{
    const QString standIn = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable("FCP_APP_PATH"));
    if (standIn.isEmpty() || !QFileInfo(standIn).isDir())
        return {};
    return {Paths::standardized(standIn)};
}

} // namespace

QStringList FCPXMLProfileService::finalCutApplicationCandidates()
{
    QStringList candidates = registeredApplications();
    candidates << QStringLiteral("/Applications/Final Cut Pro.app") << QStringLiteral("/Applications/Final Cut Pro Creator Studio.app")
               << QStringLiteral("/Applications/Final Cut Pro Trial.app")
               << Paths::joined(QDir::homePath(), QStringLiteral("Applications/Final Cut Pro.app"));
    return uniqueByStandardizedPath(candidates);
}

QStringList FCPXMLProfileService::uniqueByStandardizedPath(const QStringList &paths)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &path : paths) {
        const QString standardized = Paths::standardized(path);
        if (seen.contains(standardized))
            continue;
        seen.insert(standardized);
        unique << path;
    }
    return unique;
}

QStringList FCPXMLProfileService::validateAgainstDTD(const QString &xml, FCPXMLElement root)
{
    return FCPXMLDTDValidation::validate(xml, root);
}

std::optional<QString> FCPXMLProfileService::locateDTD(const QString &version)
{
    return FCPXMLDTDValidation::locateDTD(version);
}

} // namespace quorvel
