#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "tests/Quorvel/editor/services/fcpxml-import/FCPXMLPipelineTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::FCPXMLConvertPipeline;

namespace {

QString documentsFolder() { return quorvel::testing::sourceDir() + QStringLiteral("/tests/fixtures/fcpxml-documents"); }

QString microseconds(double seconds) { return QString::number(std::round(seconds * 1e6) / 1e6, 'f', 6); }

// The segments of the project the import wrote, read back from its YAML as the editor opens it:
// track, start, length, source start, the asset's file name and the transition into the next
// segment (name/length) where there is one; sorted by track, then start.
QStringList importedSegments(const QString &document, const QString &output)
{
    const auto result = runFcpxmlToQrvyml({QUrl::fromLocalFile(document), QUrl::fromLocalFile(output), std::nullopt,
                                           std::nullopt, false, false});
    const QString yaml = QString::fromUtf8(quorvel::testing::fileBytes(result.outputURL.toLocalFile()));
    const DraftDocument decoded = YAMLImportLogic::decodeDraftDocument(yaml);
    const fcpxml_pipeline_test::ProjectAssets assets = fcpxml_pipeline_test::projectAssets(decoded, yaml, 3600 * 24);
    QHash<QUuid, QString> fileNames;
    for (const AssetModel &asset : assets.assets)
        fileNames.insert(asset.assetKey, asset.fileURL.fileName());
    QStringList rows;
    for (const auto &segment : YAMLImportLogic::makeSteps(decoded, assets.paths, assets.assets).segments) {
        const QString asset = segment.assetKey ? fileNames.value(*segment.assetKey, QStringLiteral("?")) : QStringLiteral("-");
        QStringList row{segment.trackName, microseconds(segment.targetStart), microseconds(segment.duration),
                        microseconds(segment.sourceStart), asset};
        if (segment.transition)
            row << segment.transition->name + u'/' + microseconds(segment.transition->duration);
        rows.append(row.join(u' '));
    }
    std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
        const QStringList left = a.split(u' ');
        const QStringList right = b.split(u' ');
        return left[0] != right[0] ? left[0] < right[0] : left[1].toDouble() < right[1].toDouble();
    });
    return rows;
}

QStringList expectedSegments(const QString &path)
{
    QStringList rows;
    for (const QString &line : QString::fromUtf8(quorvel::testing::fileBytes(path)).split(u'\n')) {
        const QString row = line.simplified();
        if (!row.isEmpty() && !row.startsWith(u'#'))
            rows.append(row);
    }
    return rows;
}

} // namespace

// Documents in the shapes Final Cut writes: containers with their own window on their content,
// nested containers, FCPXML 1.8 assets that name their file themselves, secondary storylines
// with a transition, generators and stills at the one-hour start, roles, 25i and drop frame.
TEST(FCPXMLDocumentsTest, EachDocumentImportsAsItsTableSays)
{
    quorvel::testing::ScratchDir scratch;
    const QStringList documents = QDir(documentsFolder()).entryList({QStringLiteral("*.fcpxml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(documents.isEmpty());
    for (const QString &name : documents) {
        SCOPED_TRACE(name.toStdString());
        const QString base = QFileInfo(name).completeBaseName();
        const QStringList actual = importedSegments(documentsFolder() + u'/' + name, scratch.filePath(base + QStringLiteral(".qrvyml")));
        EXPECT_EQ(actual, expectedSegments(documentsFolder() + u'/' + base + QStringLiteral(".expected")))
            << actual.join(u'\n').toStdString();
    }
}
