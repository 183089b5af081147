/*
 * Checks XML parsing, serialising, XPath lookup and tree building, with most weight on input that
 * must be refused or left unexpanded. Literal or generated bytes go to the parser, and the tests
 * then look at the serialised output, at the tree through the Xml helpers, or at the line and text
 * of the XmlError thrown. Options are given per call, so a test that needs the document type
 * loaded asks for it. The tests of limits pair input far above a bound with a small document that
 * must still parse.
 */
#include "platform/foundation/XmlDocument.h"

#include "tests/testkit/HostileXml.h"
#include "tests/testkit/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::ScratchDir;

namespace {

// Replaces any earlier content, and the file is closed on return, so it can be parsed straight
// away. A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(XmlDocument, BlankNodesKeptOrDroppedPerCall)
{
    const QByteArray source = "<fcpxml version=\"1.10\">\n  <resources>\n    <format id=\"r1\" "
                              "name=\"FFVideoFormat1080p25\" frameDuration=\"100/2500s\"/>\n  </resources>\n</fcpxml>";
    struct Case { bool keepBlankNodes; QByteArray expected; };
    // With blank nodes kept, the source comes back byte for byte plus a final newline. With them
    // dropped, the indentation is gone and the serialiser puts none of its own in its place.
    const Case cases[] = {
        {true, source + "\n"},
        {false, "<fcpxml version=\"1.10\"><resources><format id=\"r1\" name=\"FFVideoFormat1080p25\" "
                "frameDuration=\"100/2500s\"/></resources></fcpxml>\n"},
    };
    for (const Case &c : cases) {
        const XmlDocument document = XmlDocument::parse(source, {.keepBlankNodes = c.keepBlankNodes});
        EXPECT_EQ(document.toBytes({.declaration = false}), c.expected) << c.keepBlankNodes;
    }
    // With default options the declaration is written, on a line of its own before the root.
    const XmlDocument document = XmlDocument::parse(source);
    EXPECT_TRUE(document.toBytes().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml"));
}

TEST(XmlDocument, EntitiesAreNeverExpanded)
{
    const ScratchDir scratch;
    const QString secret = scratch.filePath(QStringLiteral("secret.txt"));
    writeFile(secret, "TOP-SECRET-CONTENT");
    // The entity names a real file with known content, so any expansion would show up as that text
    // in the output.
    const QByteArray external = "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secret.toUtf8()
        + "\">]><r a=\"x\">&xxe;</r>";
    // Each level refers ten times to the one below, so the single reference to l12 stands for
    // 10^12 copies of "lol".
    QByteArray laughs = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 12; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">")
                      .arg(i).arg(i - 1).toUtf8();
    laughs += "]><r>&l12;</r>";
    // Small enough that the parser's amplification guard may let it through: reading the
    // text or an attribute must still not expand it.
    const QByteArray chuckles = "<!DOCTYPE r [<!ENTITY c0 \"ha\"><!ENTITY c1 \"&c0;&c0;&c0;&c0;&c0;&c0;&c0;&c0;\">"
                                "<!ENTITY c2 \"&c1;&c1;&c1;&c1;&c1;&c1;&c1;&c1;\">]><r a=\"&c2;\">&c2;&c2;</r>";

    // In the last source c1 is 8 and c2 is 64 copies of "ha", so the attribute would expand to 128
    // characters and the text to 256.
    for (const QByteArray &source : {external, laughs, chuckles}) {
        // Both settings are tried because asking for the document type must not turn expansion on.
        for (const bool loadDtd : {false, true}) {
            QElapsedTimer timer;
            timer.start();
            try {
                const XmlDocument document = XmlDocument::parse(source, {.loadDtd = loadDtd});
                const QByteArray bytes = document.toBytes();
                EXPECT_FALSE(bytes.contains("TOP-SECRET")) << bytes.constData();
                // The declaration of l0 may itself be written out with one "lol", so only two in a
                // row prove an expansion.
                EXPECT_FALSE(bytes.contains("lollol"));
                // The sources are well below this size, so output that keeps its references fits
                // easily.
                EXPECT_LT(bytes.size(), 4096);
                EXPECT_FALSE(Xml::text(document.root()).contains(QStringLiteral("TOP-SECRET")));
                EXPECT_FALSE(Xml::text(document.root()).contains(QStringLiteral("haha")));
                // One of the sources has no such attribute, hence the empty fallback.
                EXPECT_FALSE(Xml::attribute(document.root(), "a").value_or(QString()).contains(QStringLiteral("haha")));
            } catch (const XmlError &) {
                // Refusing the document outright is as good as not expanding it; the small
                // one must parse, or the readers' guard would go untested.
                EXPECT_NE(source, chuckles);
            }
            // Outside the try block, so a refusal is held to the same time as a successful parse.
            EXPECT_LT(timer.elapsed(), 5000);
        }
    }
}

TEST(XmlDocument, NoNetworkEvenWhenTheDtdIsLoaded)
{
    // No port is given, so the system picks a free one, and the document type's address is built
    // from it.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray source = "<!DOCTYPE r SYSTEM \"http://127.0.0.1:" + QByteArray::number(server.serverPort())
        + "/r.dtd\"><r/>";
    // Parsing and refusing are both accepted; the test is only about whether a connection was
    // made.
    try {
        XmlDocument::parse(source, {.loadDtd = true});
    } catch (const XmlError &) {
    }
    // The parse has already returned, so a short wait is enough to notice a connection that is
    // pending.
    EXPECT_FALSE(server.waitForNewConnection(50));
}

TEST(XmlDocument, LocalDtdLoadsOnlyWhenAsked)
{
    const ScratchDir scratch;
    writeFile(scratch.filePath(QStringLiteral("r.dtd")), "<!ELEMENT r (#PCDATA)><!ATTLIST r kind CDATA \"fixed\">");
    const QString file = scratch.filePath(QStringLiteral("doc.xml"));
    // The document type is named by a relative path, which is resolved against the folder of the
    // document. That is why this test parses a file and not bytes.
    writeFile(file, "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>");
    const XmlDocument withDtd = XmlDocument::parseFile(file, {.loadDtd = true});
    // Proves that the external subset was really read; without this, the missing default below
    // could simply mean that nothing had been loaded.
    ASSERT_NE(withDtd.get()->extSubset, nullptr);
    EXPECT_EQ(Xml::attribute(withDtd.root(), "kind"), std::nullopt); // defaults are not applied
    const XmlDocument without = XmlDocument::parseFile(file);
    EXPECT_EQ(without.get()->extSubset, nullptr);
}

TEST(XmlDocument, MalformedInputRaisesWithLine)
{
    const std::pair<QByteArray, int> cases[] = {
        {"<a>\n<b>\n</a>", 3},
        {"", 0},
        {"<a></a><b/>", 1},
    };
    for (const auto &[source, line] : cases) {
        try {
            XmlDocument::parse(source);
            ADD_FAILURE() << source.constData();
        } catch (const XmlError &error) {
            EXPECT_GE(error.line(), line) << source.constData();
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("XML error"))) << error.description().toStdString();
        }
    }
    // A file that cannot be read raises the same exception type as malformed text, so callers need
    // one handler.
    EXPECT_THROW(XmlDocument::parseFile(QStringLiteral("/nonexistent/x.xml")), XmlError);
}

// Attributes are counted as libxml2 reads them, whatever the bytes spell: declared behind a
// character reference, or in EBCDIC, where no byte is an ASCII "<". Each of these held libxml2
// for half a minute or more; the same documents a little under the limit still parse.
TEST(XmlDocument, AttributesAreCountedAsLibxml2ReadsThemInAnySpelling)
{
    using namespace quorvel::testing::HostileXml;
    // The two messages tell apart attributes that come from declarations in the document type and
    // those written in the element itself.
    const QString declared = QStringLiteral("an element has more than 4096 attributes declared in the document type, the limit per element");
    const QString written = QStringLiteral("an element has more than 4096 attributes, the limit per element");
    struct Case {
        const char *name;
        QByteArray hostile;
        QByteArray honest;
        QString refusal;
    };
    // Each hostile document has 60000 attributes against the limit of 4096; its honest twin has
    // the same spelling with 100, so a refusal cannot be blamed on the encoding or the reference.
    const Case cases[] = {
        {"defaults behind a character reference", declaredDefaultsBehindACharacterReference(60000),
         declaredDefaultsBehindACharacterReference(100), declared},
        {"defaults in EBCDIC", inEbcdic(plainDeclaredDefaults(60000, "IBM037")), inEbcdic(plainDeclaredDefaults(100, "IBM037")),
         declared},
        {"written attributes in EBCDIC", inEbcdic(writtenAttributes(60000, "IBM037")), inEbcdic(writtenAttributes(100, "IBM037")),
         written},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            XmlDocument::parse(c.hostile);
            ADD_FAILURE() << "parsed";
        } catch (const XmlError &error) {
            // The line is taken from the error itself, so the test holds the message and line() to
            // each other without fixing a number; the next check rules out a missing line.
            EXPECT_EQ(error.description(), QStringLiteral("XML error at line %1: ").arg(error.line()) + c.refusal);
            EXPECT_GT(error.line(), 0);
        }
        EXPECT_EQ(Xml::name(XmlDocument::parse(c.honest).root()), QStringLiteral("fcpxml"));
    }
}

TEST(XmlDocument, EntityDeclarationsAreBounded)
{
    QByteArray many = "<!DOCTYPE fcpxml [\n";
    for (int i = 0; i < 5000; ++i)
        many += "<!ENTITY e" + QByteArray::number(i) + " 'x'>";
    many += "\n]>\n<fcpxml version=\"1.11\"/>\n";
    try {
        XmlDocument::parse(many);
        ADD_FAILURE() << "parsed";
    } catch (const XmlError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("XML error at line 2: the document type declares more than 4096 entities, the limit"));
    }
    // A parameter entity, a general one and a reference in an attribute are all accepted while
    // their number is small.
    EXPECT_NO_THROW(XmlDocument::parse("<!DOCTYPE fcpxml [<!ENTITY % p 'x'><!ENTITY e 'y'>]><fcpxml a='&e;'/>"));
}

// Declarations spread one per element: each element is well under its own limit, the document
// is not, in either spelling; a document type of honest size still parses.
TEST(XmlDocument, DeclarationsAreBoundedOverTheWholeDocument)
{
    using namespace quorvel::testing::HostileXml;
    for (const bool behindAReference : {false, true}) {
        SCOPED_TRACE(behindAReference ? "behind a character reference" : "plain");
        try {
            XmlDocument::parse(declarationsSpreadOverElements(60000, behindAReference));
            ADD_FAILURE() << "parsed";
        } catch (const XmlError &error) {
            // The exact text matters: it shows that the bound on the whole document stopped the
            // parse, not the one per element. 60000 declarations exceed 8192, and the 1000 below
            // do not.
            EXPECT_EQ(error.description(),
                      QStringLiteral("XML error at line %1: the document type holds more than 8192 declarations, the limit").arg(error.line()));
        }
        EXPECT_EQ(Xml::name(XmlDocument::parse(declarationsSpreadOverElements(1000, behindAReference)).root()), QStringLiteral("fcpxml"));
    }
}

TEST(XmlDocument, XPathAttributesAndBuilding)
{
    const XmlDocument document = XmlDocument::parse(
        "<library><event name=\"A\"><project name=\"P1\"/></event><event name=\"B &amp; C\"/></library>");
    const auto events = document.select(QStringLiteral("/library/event"));
    // An ASSERT, because the lines below index into the result.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(Xml::attribute(events[1], "name"), QStringLiteral("B & C"));
    // A missing attribute gives no value, which callers can tell from an empty one.
    EXPECT_EQ(Xml::attribute(events[1], "missing"), std::nullopt);
    // The relative path starts from the node passed in, so it finds the project inside the first
    // event.
    EXPECT_EQ(document.select(QStringLiteral("project"), events[0]).size(), 1u);
    EXPECT_EQ(Xml::childElements(document.root(), "event").size(), 2u);
    // A malformed expression throws; it does not pass for a search without matches.
    EXPECT_THROW(document.select(QStringLiteral("///[")), XmlError);

    XmlDocument built;
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "fcpxml");
    // The raw pointer stays usable afterwards: the attribute and the child are added once the root
    // is in place.
    built.setRoot(root);
    // The value is given as plain text; escaping happens when it is written, as the expected bytes
    // show.
    Xml::setAttribute(root, "note", QStringLiteral("a<b & \"c\""));
    // xmlNewTextChild takes its content literally, so the ampersand of "&amp;" is escaped again in
    // the output. xmlNewChild would read it as an entity reference.
    xmlNewTextChild(root, nullptr, BAD_CAST "title", BAD_CAST "x &amp; y");
    EXPECT_EQ(XmlDocument::nodeToBytes(root),
              QByteArray("<fcpxml note=\"a&lt;b &amp; &quot;c&quot;\"><title>x &amp;amp; y</title></fcpxml>"));
    // Parsing the written bytes must give back the original value, so escaping and reading undo
    // each other.
    const XmlDocument reread = XmlDocument::parse(built.toBytes());
    EXPECT_EQ(Xml::attribute(reread.root(), "note"), QStringLiteral("a<b & \"c\""));
}
