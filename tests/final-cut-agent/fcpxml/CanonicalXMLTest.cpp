#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

FCPXMLProfileError canonicalError(const QString &xml)
{
    try {
        FCPXMLProfileService::canonicalXMLString(xml);
    } catch (const FCPXMLProfileError &error) {
        return error;
    }
    ADD_FAILURE() << "no error for " << xml.toStdString();
    return FCPXMLProfileError::missingRoot();
}

} // namespace

TEST(CanonicalXML, EqualDocumentsGiveEqualTextWithOneClosingLineFeed)
{
    const QString compact = QStringLiteral("<fcpxml version=\"1.11\"><library location=\"file:///a/\"><event name=\"E\"/></library></fcpxml>");
    const QString spaced = QStringLiteral("\n\n  <?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<fcpxml version=\"1.11\">\n"
                                          "   <library location=\"file:///a/\">\n\t<event name=\"E\"></event>\n  </library>\n</fcpxml>\n\n\n");
    const QString canonical = FCPXMLProfileService::canonicalXMLString(compact);
    EXPECT_EQ(canonical, FCPXMLProfileService::canonicalXMLString(spaced));
    EXPECT_TRUE(canonical.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml")));
    EXPECT_TRUE(canonical.endsWith(QStringLiteral("</fcpxml>\n")));
    EXPECT_FALSE(canonical.contains(QStringLiteral("standalone")));
    // Indented, so that a person and a diff can read it.
    EXPECT_TRUE(canonical.contains(QStringLiteral("\n  <library")));
    EXPECT_EQ(canonical, FCPXMLProfileService::canonicalXMLString(canonical));
}

TEST(CanonicalXML, KeepsTextAttributeOrderAndLineBreaksInAttributes)
{
    const QString canonical = FCPXMLProfileService::canonicalXMLString(
        QStringLiteral("<fcpxml z=\"1\" a=\"2\"><title name=\"a&#10;b\"><text>Hello  World</text></title></fcpxml>"));
    EXPECT_TRUE(canonical.contains(QStringLiteral("<fcpxml z=\"1\" a=\"2\">"))) << canonical.toStdString();
    EXPECT_TRUE(canonical.contains(QStringLiteral("name=\"a&#10;b\""))) << canonical.toStdString();
    EXPECT_TRUE(canonical.contains(QStringLiteral("<text>Hello  World</text>")));
}

TEST(CanonicalXML, NeverFetchesOrExpandsExternalEntities)
{
    const QString xml = QStringLiteral("<!DOCTYPE fcpxml [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>"
                                       "<fcpxml><note>&secret;</note></fcpxml>");
    const QString canonical = FCPXMLProfileService::canonicalXMLString(xml);
    EXPECT_TRUE(canonical.contains(QStringLiteral("&secret;"))) << canonical.toStdString();
}

TEST(CanonicalXML, RefusesBlankAndMalformedInput)
{
    EXPECT_EQ(canonicalError(QStringLiteral(" \n\t ")).errorCase(), FCPXMLProfileError::Case::emptyXML);
    EXPECT_EQ(canonicalError(QStringLiteral(" \n\t ")).description(), QStringLiteral("FCPXML is empty."));
    const FCPXMLProfileError malformed = canonicalError(QStringLiteral("<fcpxml><library></fcpxml>"));
    EXPECT_EQ(malformed.errorCase(), FCPXMLProfileError::Case::invalidXML);
    EXPECT_TRUE(malformed.description().startsWith(QStringLiteral("Invalid FCPXML: XML error at line 1: ")))
        << malformed.description().toStdString();
}
