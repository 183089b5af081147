#include "tests/fakes/FinalCutFixtures.h"

#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/SampleLibrary.h"
#include "platform/foundation/FileOps.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>

namespace quorvel::testing {

QString sharedSampleLibrary()
{
    static const QString path = [] {
        static ScratchDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Shared Sample & Co.fcpbundle"));
        SampleLibrary::build(bundle);
        return bundle;
    }();
    return path;
}

QString copyOfSampleLibrary(const QString &folder, const QString &name)
{
    const QString destination = folder + QLatin1Char('/') + name;
    FileOps::copyItem(sharedSampleLibrary(), destination);
    return destination;
}

QString fcpxmlDtdPath()
{
    // The two names a DTD of a version may have, in the order the validator looks for them.
    const QString version = QString::fromLatin1(FinalCutLibrary::fcpxmlVersion);
    const QString folder = quorvel::testing::sourceDir() + QStringLiteral("/resources/final-cut-agent/FCPXMLDTD/");
    for (const QString &name : {QStringLiteral("FCPXMLv%1.dtd").arg(QString(version).replace(QLatin1Char('.'), QLatin1Char('_'))),
                                QStringLiteral("fcpxml-%1.dtd").arg(version)})
        if (QFileInfo::exists(folder + name))
            return folder + name;
    return {};
}

} // namespace quorvel::testing
