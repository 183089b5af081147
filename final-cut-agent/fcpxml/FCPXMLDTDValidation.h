#pragma once

#include "final-cut-agent/fcpxml/FCPXMLElement.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// Checks a document against the FCPXML DTD of its version with xmllint, in a scratch folder of
// its own; never throws: every outcome is a list of sentences for the agent (empty: valid).
struct FCPXMLDTDValidation {
    // The tool and its deadline; tests point these at a stand-in tool and a short wait.
    struct Tool {
        QString xmllintPath = QStringLiteral("/usr/bin/xmllint");
        double timeoutSeconds = 15;
    };

    static QStringList validate(const QString &xml, FCPXMLElement root);
    static QStringList validate(const QString &xml, FCPXMLElement root, const Tool &tool);

    // The first readable DTD for a version, searching QUORVEL_FCPXML_DTD_DIR, then each Final
    // Cut application's Interchange and Flexo frameworks, then our resources folder "FCPXMLDTD".
    static std::optional<QString> locateDTD(const QString &version);
    // The folders locateDTD searches, in order.
    static QStringList dtdSearchFolders();
    // "FCPXMLv1_14.dtd" then "fcpxml-1.14.dtd".
    static QStringList dtdFileNames(const QString &version);
    // The XML declaration at the very start of the text without a standalone="yes".
    static QString withoutStandaloneDeclaration(const QString &xml);
};

} // namespace quorvel
