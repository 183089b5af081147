#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticWriter.h"
#include "platform/foundation/XmlDocument.h"
#include "platform/process/ChildProcess.h"
#include "tests/Quorvel/editor/services/fcpxml-export/FCPXMLDraftFixture.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A written document in a form that compares across runs and machines: blank text dropped,
// re-indented with the attribute order kept (a C14N form would sort attributes and hide their
// order), the media folder named "file:///MEDIA", the project uid fixed, and every asset
// identifier checked against its file URL and then fixed.
inline QString canonicalFCPXML(const QByteArray &document, const QString &mediaFolder)
{
    XmlDocument xml = XmlDocument::parse(document, {.keepBlankNodes = false});
    const QString folderURL = QString::fromUtf8(QUrl::fromLocalFile(mediaFolder).toEncoded());
    for (xmlNodePtr project : xml.select(QStringLiteral("//project")))
        Xml::setAttribute(project, "uid", QStringLiteral("PROJECT-UID"));
    for (xmlNodePtr asset : xml.select(QStringLiteral("//asset"))) {
        for (xmlNodePtr rep : Xml::childElements(asset, "media-rep")) {
            const QString src = Xml::attribute(rep, "src").value_or(QString());
            const QString identifier = FCPXMLSemanticWriter::assetIdentifier(QUrl::fromEncoded(src.toUtf8()));
            EXPECT_EQ(Xml::attribute(asset, "uid"), identifier) << src.toStdString();
            EXPECT_EQ(Xml::attribute(rep, "sig"), identifier) << src.toStdString();
            Xml::setAttribute(asset, "uid", QStringLiteral("quorvel-ASSET"));
            Xml::setAttribute(rep, "sig", QStringLiteral("quorvel-ASSET"));
            if (src.startsWith(folderURL))
                Xml::setAttribute(rep, "src", QStringLiteral("file:///MEDIA") + src.mid(folderURL.size()));
        }
    }
    return QString::fromUtf8(xml.toBytes({.format = true}));
}

inline QString fcpxmlDTDPath()
{
    return sourceDir() + QStringLiteral("/resources/final-cut-agent/FCPXMLDTD/fcpxml-1.14.dtd");
}

// xmllint's verdict on the document against the project's FCPXML 1.14 DTD: empty when valid,
// else what xmllint said.
inline std::string dtdProblems(const QByteArray &document)
{
    ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral("document.fcpxml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return "cannot write " + path.toStdString();
    file.close();
    auto child = ChildProcess::spawn({.program = QStringLiteral("/usr/bin/xmllint"),
                                      .arguments = {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"),
                                                    fcpxmlDTDPath(), path}});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(60));
    const auto status = child->waitForExit(std::chrono::seconds(30));
    if (status && status->isExit() && status->code == 0)
        return {};
    return output.standardError.trimmed().toStdString() + " (xmllint failed)";
}

} // namespace quorvel::testing
