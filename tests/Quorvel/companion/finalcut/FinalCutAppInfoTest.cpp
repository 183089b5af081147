/*
 * Checks how an installed Final Cut Pro is found and described, and how the end of the broker's
 * log is read. Version parsing and the choice of edition are tried on bare strings first; read()
 * then combines both for a bundle on disk, and the location test passes what locateFinalCutPro()
 * finds back to read(). The log tests write files of their own and compare the lines, the
 * existence flag and the byte count of one tail. Files go below a ScratchDir, except that the
 * location test also links into the home's Applications folder and changes the environment and the
 * registrar context for one case at a time.
 */
#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "Quorvel/companion/finalcut/FinalCutLogReader.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/PropertyList.h"
#include "tests/Quorvel/companion/finalcut/TestFiles.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// The major version comes from the first piece between dots that is not empty, with its digits
// joined and its other characters dropped: ".12.1" skips the empty piece and gives 12, and
// "12b3.1" gives 123, not 12.
TEST(FinalCutAppInfoTest, MajorVersions)
{
    struct Case {
        const char *name;
        QString version;
        std::optional<int> major;
    };
    // Decimal digits of any script count by their value, so the two Arabic-Indic digits give 12.
    // U+1D7D0 is a decimal two that takes two UTF-16 units, so a reader going unit by unit would
    // lose it and give 1. The fraction and the superscripts have a numeric value but are not
    // decimal digits. The eleven nines do not fit an int and must give no version instead of a
    // wrapped one.
    const Case cases[] = {
        {"whole", "12", 12},
        {"three pieces", "11.1.2", 11},
        {"older", "10.4.10", 10},
        {"letter before the digits", "v12.0", 12},
        {"leading dot", ".12.1", 12},
        {"empty", "", std::nullopt},
        {"only letters", "beta", std::nullopt},
        {"digits then letters", "12b3.1", 123},
        {"vulgar fraction", QString::fromUtf8("\u00BD"), std::nullopt},
        {"a decimal digit beyond the Basic Multilingual Plane", QString::fromUtf8("1\U0001D7D0.0"), 12},
        {"another script's decimal digits", QString::fromUtf8("\u0661\u0662.1"), 12},
        {"superscript digits", QString::fromUtf8("\u00B9\u00B2.0"), std::nullopt},
        {"too large", "99999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinalCutAppInfoReader::majorVersion(c.version), c.major);
    }
    // A fresh info has no major version, and an unknown version is not held against the
    // application: only a known one, such as 11, can be below the minimum.
    FinalCutAppInfo info;
    EXPECT_FALSE(info.isBelowMinimumVersion());
    info.majorVersion = 11;
    EXPECT_TRUE(info.isBelowMinimumVersion());
}

TEST(FinalCutAppInfoTest, Editions)
{
    struct Case {
        const char *name;
        std::optional<QString> identifier;
        QString path;
        FinalCutEdition edition;
    };
    // An identifier that says nothing about the edition leaves the choice to the words of the
    // path, so com.example.Other with "Trial" in its path is a trial. A known identifier is enough
    // by itself, as X.app shows. With neither, the edition is unknown.
    const Case cases[] = {
        {"trial by path words", "com.example.Other", "/Applications/Final Cut Pro Trial.app", FinalCutEdition::trial},
        {"creator studio by identifier", "com.apple.FinalCutApp", "/Applications/X.app", FinalCutEdition::creatorStudio},
        {"identifier differing in case", "com.apple.finalcut", "/Applications/Final Cut Pro.app", FinalCutEdition::standard},
        {"no identifier, creator studio path", std::nullopt, "/Applications/Final Cut Pro Creator Studio.app",
         FinalCutEdition::creatorStudio},
        {"nothing known", std::nullopt, "/Applications/Editor.app", FinalCutEdition::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FinalCutAppInfoReader::edition(c.identifier, c.path), c.edition);
    }
    // An unknown edition is shown under the plain product name, so the text alone does not tell it
    // from a known one.
    EXPECT_EQ(displayName(FinalCutEdition::creatorStudio), QString::fromUtf8("Final Cut Pro \u00B7 Creator Studio"));
    EXPECT_EQ(displayName(FinalCutEdition::unknown), "Final Cut Pro");
}

TEST(FinalCutAppInfoTest, ReadsTheBundleOrTheWordsOfItsPath)
{
    quorvel::testing::ScratchDir scratch;
    const QString app = scratch.filePath("Final Cut Pro.app");
    writeBytes(app + "/Contents/Info.plist",
              PropertyList::serialize(QVariantMap{{"CFBundleIdentifier", "com.apple.FinalCut"},
                                                  {"CFBundleShortVersionString", "11.1"}}));
    // The major version is derived from the short version string, "11.1" giving 11, while the
    // string itself is kept as written.
    EXPECT_EQ(FinalCutAppInfoReader::read(app), (FinalCutAppInfo{FinalCutEdition::standard, "11.1", 11}));
    EXPECT_EQ(FinalCutAppInfoReader::read(std::nullopt), std::nullopt);
    // Nothing exists at this path, yet the result is a value: the edition comes from the folder's
    // name and both version fields stay empty. Only a missing path, as in the check before, gives
    // no info at all.
    EXPECT_EQ(FinalCutAppInfoReader::read(scratch.filePath("Final Cut Pro Creator Studio.app")),
              (FinalCutAppInfo{FinalCutEdition::creatorStudio, std::nullopt, std::nullopt}));
}

// Where a user has Final Cut (here its stand-in, the tree the build makes): named by
// FCP_APP_PATH, beside the application (as an installation puts it), or in ~/Applications.
TEST(FinalCutAppInfoTest, TheCompanionFindsTheStandInWhereAUserHasIt)
{
    quorvel::testing::ScratchDir scratch;
    const QString standIn = binaryDir() + QStringLiteral("/standin/Final Cut Pro.app");
    const QString installed = scratch.filePath(QStringLiteral("prefix/lib/quorvel"));
    QDir().mkpath(installed + QStringLiteral("/Quorvel.app/Contents"));
    const QString named = scratch.filePath(QStringLiteral("elsewhere/FCP.app"));
    const QString other = scratch.filePath(QStringLiteral("Editor.app"));
    writeBytes(other + QStringLiteral("/Contents/Info.plist"),
               PropertyList::serialize(QVariantMap{{"CFBundleIdentifier", "com.example.Editor"}}));
    const QString homeApplications = QDir::homePath() + QStringLiteral("/Applications");
    // A link can be made only in a folder that exists, so the parents of all the link places are
    // prepared before the cases run.
    QDir().mkpath(QFileInfo(named).path());
    QDir().mkpath(homeApplications);
    const struct {
        const char *name;
        std::optional<QString> fcpAppPath;
        QString linkedAt; // where the stand-in tree is linked, if anywhere
        std::optional<QString> found;
    } cases[] = {
        {"nowhere", std::nullopt, QString(), std::nullopt},
        {"beside the application", std::nullopt, installed + QStringLiteral("/Final Cut Pro.app"),
         installed + QStringLiteral("/Final Cut Pro.app")},
        {"named by FCP_APP_PATH", named, named, named},
        {"FCP_APP_PATH naming another application", other, QString(), std::nullopt},
        {"in the home's Applications", std::nullopt, homeApplications + QStringLiteral("/Final Cut Pro.app"),
         homeApplications + QStringLiteral("/Final Cut Pro.app")},
    };
    // Each pass makes at most one link and takes it away at its end. One left behind would be
    // found by a later case, or would make QFile::link fail on the next run.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment appPath("FCP_APP_PATH", c.fcpAppPath ? std::optional<QByteArray>(c.fcpAppPath->toUtf8()) : std::nullopt);
        if (!c.linkedAt.isEmpty()) {
            ASSERT_TRUE(QFile::link(standIn, c.linkedAt));
        }
        // The context is built from the bundle's path, which is what gives "beside the
        // application" its meaning: the folder that holds Quorvel.app. The scoped object has to
        // live until the lookup is done.
        const RegistrarContext context = RegistrarContext::forBundle(installed + QStringLiteral("/Quorvel.app"));
        const ScopedRegistrarContext scoped(context);
        const auto found = QuorvelFinalCutAgentBrokerRegistrar::locateFinalCutPro();
        EXPECT_EQ(found, c.found);
        if (found) {
            EXPECT_FALSE(FinalCutAppInfoReader::read(found)->isBelowMinimumVersion()) << "the stand-in meets the minimum";
        }
        if (!c.linkedAt.isEmpty())
            QFile::remove(c.linkedAt);
    }
}

TEST(FinalCutLogReaderTest, TailsLines)
{
    quorvel::testing::ScratchDir scratch;
    struct Case {
        const char *name;
        QByteArray content;
        int maxLines;
        QStringList lines;
    };
    // Lines end at a line feed, and one final line feed opens no further line, so "a\nb\n\n" keeps
    // a single empty line. A line feed straight after a carriage return does not split:
    // "a\r\nb\nc\n" holds two lines, "a\r\nb" and "c".
    const Case cases[] = {
        {"two lines ending in a newline", "a\nb\n", 10, {"a", "b"}},
        {"two trailing newlines keep one empty line", "a\nb\n\n", 10, {"a", "b", ""}},
        {"an empty line between is kept", "a\n\nb", 10, {"a", "", "b"}},
        {"only the last line", "a\nb\n", 1, {"b"}},
        {"zero lines", "a\nb\n", 0, {}},
        {"a carriage return and line feed end no line", "a\r\nb\r\n", 10, {"a\r\nb\r\n"}},
        {"a lone line feed after a carriage return line", "a\r\nb\nc\n", 1, {"c"}},
        {"a character of four bytes", "x\n\xF0\x9D\x9F\x90\n", 1, {QString::fromUtf8("\U0001D7D0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = scratch.filePath("broker.log");
        writeBytes(path, c.content);
        const auto tail = FinalCutLogReader::tailBrokerLog(c.maxLines, path);
        EXPECT_EQ(tail.lines, c.lines);
        EXPECT_TRUE(tail.exists);
        // The count is that of the whole file, not of the lines returned: "a\nb\n" gives 4 even
        // when one line or none is asked for.
        EXPECT_EQ(tail.byteCount, c.content.size());
    }
    const auto missing = FinalCutLogReader::tailBrokerLog(5, scratch.filePath("none.log"));
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.byteCount);

    const QString broken = scratch.filePath("broken.log");
    // The byte 0xff occurs nowhere in UTF-8. One such byte replaces the whole tail with the
    // message, the valid "ok" line included, and leaves the byte count empty although the file
    // exists.
    writeBytes(broken, "ok\n\xff\xfe\n");
    const auto unreadable = FinalCutLogReader::tailBrokerLog(5, broken);
    EXPECT_TRUE(unreadable.exists);
    EXPECT_EQ(unreadable.lines, QStringList{"(could not read the log file)"});
    EXPECT_FALSE(unreadable.byteCount);

    // A character cut off by the end of the file is no UTF-8 either.
    writeBytes(broken, "ok\n\xF0\x9D");
    EXPECT_EQ(FinalCutLogReader::tailBrokerLog(5, broken).lines, QStringList{"(could not read the log file)"});
}

// A log far larger than the broker keeps gives its last lines and its whole size.
TEST(FinalCutLogReaderTest, TailsALargeLogByItsEnd)
{
    quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath("broker.log");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each block becomes one line of a mebibyte, so the wanted line lies behind more than 66 MiB
    // of text.
    const QByteArray block(BoundedFile::mebibyte, 'x');
    for (int i = 0; i < 66; ++i) {
        ASSERT_EQ(file.write(block), block.size());
        ASSERT_TRUE(file.write("\n"));
    }
    ASSERT_TRUE(file.write("last line\n"));
    // Closing flushes what QFile still buffers; before that the file on disk could lack its last
    // line.
    file.close();
    const auto tail = FinalCutLogReader::tailBrokerLog(1, path);
    EXPECT_TRUE(tail.exists);
    EXPECT_EQ(tail.lines, QStringList{"last line"});
    EXPECT_EQ(tail.byteCount, QFileInfo(path).size());
}
