/*
 * Pins down the canonical text of an FCPXML document: equal documents must give equal text, and a
 * second pass must change nothing. The tests feed small strings to the profile service and look
 * for fragments in the result, while canonicalError turns a thrown error into a value that can be
 * compared. White space is the hard part: an XML parser may drop or fold blanks in title runs and
 * line breaks in attributes, so these must come back as character references.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"
#include "final-cut-agent/fcpxml/FCPXMLTextStyleWhitespace.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Hands the thrown error back by value. If nothing is thrown, it records a failure and returns
// missingRoot, a case no test here expects, so the caller's own comparison fails as well.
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
    // Same content as the compact text, but with blanks before the declaration, standalone,
    // indentation and an open and close pair for the empty event. XML allows a declaration only at
    // the very start, so the leading blanks have to be dealt with before a parser sees them.
    const QString spaced = QStringLiteral("\n\n  <?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<fcpxml version=\"1.11\">\n"
                                          "   <library location=\"file:///a/\">\n\t<event name=\"E\"></event>\n  </library>\n</fcpxml>\n\n\n");
    const QString canonical = FCPXMLProfileService::canonicalXMLString(compact);
    EXPECT_EQ(canonical, FCPXMLProfileService::canonicalXMLString(spaced));
    EXPECT_TRUE(canonical.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml")));
    EXPECT_TRUE(canonical.endsWith(QStringLiteral("</fcpxml>\n")));
    EXPECT_FALSE(canonical.contains(QStringLiteral("standalone")));
    // Indented, so that a person and a diff can read it.
    EXPECT_TRUE(canonical.contains(QStringLiteral("\n  <library")));
    // Indentation added by the first pass must not count as content in the second, or the text
    // would change each time.
    EXPECT_EQ(canonical, FCPXMLProfileService::canonicalXMLString(canonical));
}

TEST(CanonicalXML, KeepsTextAttributeOrderAndLineBreaksInAttributes)
{
    // z stands before a, so sorting the attributes would fail here. A parser reads a raw line feed
    // in an attribute as a space, so the break in the name survives only if it is written as a
    // reference again.
    const QString canonical = FCPXMLProfileService::canonicalXMLString(
        QStringLiteral("<fcpxml z=\"1\" a=\"2\"><title name=\"a&#10;b\"><text>Hello  World</text></title></fcpxml>"));
    EXPECT_TRUE(canonical.contains(QStringLiteral("<fcpxml z=\"1\" a=\"2\">"))) << canonical.toStdString();
    EXPECT_TRUE(canonical.contains(QStringLiteral("name=\"a&#10;b\""))) << canonical.toStdString();
    EXPECT_TRUE(canonical.contains(QStringLiteral("<text>Hello  World</text>")));
}

TEST(CanonicalXML, NeverFetchesOrExpandsExternalEntities)
{
    // The reference must stay in the text as written; putting a value in its place would mean
    // reading the named file.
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

TEST(CanonicalXML, KeepsWhitespaceOnlyTitleRuns)
{
    // Each row gives a title run and the form expected for it. References get one spelling: 0032
    // becomes 32. A real CR LF must give 13 and 10, which has to be secured before parsing, since
    // a parser folds the pair into one line feed. An empty run between two words becomes one
    // space, while the same run at the end stays empty.
    struct Case {
        const char *name;
        const char *input;
        const char *expectedRun;
    } cases[] = {
        {"two spaces", R"(<title><text><text-style ref="ts1">  </text-style></text></title>)",
         R"(<text-style ref="ts1">&#32;&#32;</text-style>)"},
        {"hexadecimal tab", R"(<title><text><text-style ref="ts1">&#x9;</text-style></text></title>)",
         R"(<text-style ref="ts1">&#9;</text-style>)"},
        {"padded decimal space and CR LF", "<title><text><text-style ref=\"ts1\">&#0032;\r\n</text-style></text></title>",
         R"(<text-style ref="ts1">&#32;&#13;&#10;</text-style>)"},
        {"a space with twenty leading zeros",
         R"(<title><text><text-style ref="ts1">&#00000000000000000000032;</text-style></text></title>)",
         R"(<text-style ref="ts1">&#32;</text-style>)"},
        {"a tab in hexadecimal with twenty leading zeros",
         R"(<title><text><text-style ref="ts1">&#x000000000000000000009;</text-style></text></title>)",
         R"(<text-style ref="ts1">&#9;</text-style>)"},
        {"letters keep their spaces", R"(<title><text><text-style ref="ts1"> a </text-style></text></title>)",
         R"(<text-style ref="ts1"> a </text-style>)"},
        {"empty separator between words",
         R"(<title><text><text-style ref="a">Hello</text-style><text-style ref="b"></text-style><text-style ref="c">World</text-style></text></title>)",
         R"(<text-style ref="b">&#32;</text-style>)"},
        {"empty run last stays empty",
         R"(<title><text><text-style ref="a">Hello</text-style><text-style ref="c">World</text-style><text-style ref="b"></text-style></text></title>)",
         R"(<text-style ref="b"/>)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString canonical = FCPXMLProfileService::canonicalXMLString(QString::fromUtf8(c.input));
        EXPECT_TRUE(canonical.contains(QString::fromUtf8(c.expectedRun))) << canonical.toStdString();
        EXPECT_FALSE(canonical.contains(QStringLiteral("__QUORVEL_TEXT_STYLE"))) << canonical.toStdString();
        // The canonical form is stable.
        EXPECT_EQ(FCPXMLProfileService::canonicalXMLString(canonical), canonical);
    }
    // A run without a ref is never protected: the parser drops its blank text.
    const QString unreferenced = FCPXMLProfileService::canonicalXMLString(QStringLiteral("<text><text-style>  </text-style></text>"));
    EXPECT_FALSE(unreferenced.contains(QStringLiteral("&#32;"))) << unreferenced.toStdString();
}

TEST(CanonicalXML, EscapesLineBreaksInAttributeValuesOnly)
{
    // Only white space inside attribute quotes changes, with either kind of quote. Line feeds
    // between tags and in the comment, CDATA section and processing instruction stay raw.
    EXPECT_EQ(FCPXMLTextStyleWhitespace::escapeAttributeWhitespace(
                  QStringLiteral("<a x=\"1\n2\" y='\t\r'>\n<!-- c\n --><![CDATA[\n]]><?pi a\nb?><b z=\"\n\"/>\n</a>")),
              QStringLiteral("<a x=\"1&#10;2\" y='&#9;&#13;'>\n<!-- c\n --><![CDATA[\n]]><?pi a\nb?><b z=\"&#10;\"/>\n</a>"));
    // An unterminated comment is copied to the end.
    EXPECT_EQ(FCPXMLTextStyleWhitespace::escapeAttributeWhitespace(QStringLiteral("<!-- a\n")), QStringLiteral("<!-- a\n"));

    // The line feed inside the comment is content and stays, while the three after the root shrink
    // to one.
    const QString canonical = FCPXMLProfileService::canonicalXMLString(QStringLiteral("<fcpxml><!-- a\nb --></fcpxml>\n\n\n"));
    EXPECT_TRUE(canonical.contains(QStringLiteral("<!-- a\nb -->"))) << canonical.toStdString();
    EXPECT_TRUE(canonical.endsWith(QStringLiteral("</fcpxml>\n")));
    EXPECT_FALSE(canonical.endsWith(QStringLiteral("\n\n")));
}
