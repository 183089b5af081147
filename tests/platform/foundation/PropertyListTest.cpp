/*
 * Checks PropertyList by a round trip of a map through serialize and parse, by a table of inputs
 * parse must refuse, and by reading files whose top level is not a dictionary or which do not
 * exist. Refusal shows as an empty result, not as an exception.
 */
#include "platform/foundation/PropertyList.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(PropertyListTest, RoundTripsEveryKind)
{
    // The blob is given its length, 3, because its first byte is zero and a plain C string would
    // end there.
    const QVariantMap value{
        {"Label", "com.example.agent"},
        {"ProgramArguments", QVariantList{"/usr/bin/agent", "--flag"}},
        {"KeepAlive", true},
        {"RunAtLoad", false},
        {"Nice", qint64(-5)},
        {"Ratio", 0.25},
        {"Blob", QByteArray("\x00\x01\x02", 3)},
        {"MachServices", QVariantMap{{"com.example.agent", true}}},
    };
    const auto parsed = PropertyList::parse(PropertyList::serialize(value));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toMap(), value);
}

TEST(PropertyListTest, RefusesWhatIsNoPropertyList)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not XML", "{\"Label\": 1}"},
        {"another root", "<?xml version=\"1.0\"?><dict/>"},
        {"a key without value", "<plist><dict><key>A</key></dict></plist>"},
        {"an integer that is none", "<plist><integer>twelve</integer></plist>"},
        {"an entity of its own", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"boom\">]><plist><string>&x;</string></plist>"},
        {"an unknown element", "<plist><set/></plist>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PropertyList::parse(c.bytes));
    }
    quorvel::testing::ScratchDir scratch;
    QFile file(scratch.filePath("list.plist"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><array><string>x</string></array></plist>");
    // Closing flushes the buffered bytes, so the reads below see the whole list.
    file.close();
    // This succeeds on the same file that readDictionary refuses next, which pins that refusal on
    // the top-level array and not on the XML.
    EXPECT_TRUE(PropertyList::read(file.fileName()));
    EXPECT_FALSE(PropertyList::readDictionary(file.fileName())) << "the top level is no dictionary";
    EXPECT_FALSE(PropertyList::readDictionary(scratch.filePath("none.plist")));
}
