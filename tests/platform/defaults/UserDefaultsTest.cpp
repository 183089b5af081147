/*
 * Checks a settings store that keeps each domain in a JSON file, together with the text-to-number
 * rules behind its typed reads. Most tests open a handle from a domain name and a scratch
 * directory, so two handles made from the same pair work on one file and meet only through it.
 * Reads are compared with tables of expected values. The config root test also changes
 * process-wide state, namely an environment variable and the standard domain name.
 */
#include "platform/defaults/DefaultsValueText.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlatformPaths.h"

#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace quorvel;
using quorvel::testing::ScopedEnvironment;
using quorvel::testing::ScratchDir;

namespace {

// An ASSERT leaves only the function it stands in, so a failed open ends this helper while the
// calling test goes on. The folder is made first because opening a file for writing does not
// create its parents.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(UserDefaults, TypedReadsFollowFoundationRules)
{
    const ScratchDir scratch;
    const UserDefaults defaults(QStringLiteral("typed"), scratch.path());
    // The file is written after the handle was made, so the reads below also show that a handle
    // picks up contents that arrive later.
    writeFile(defaults.filePath(), R"({
        "storedFalse": false, "storedTrue": true, "zero": 0, "seven": 7, "big": 18446744073709551615,
        "fraction": 3.75, "negative": -2.5, "YES": "YES", "yes": "yes", "trueText": "true",
        "TRUEText": "TRUE", "oneText": "1", "paddedText": "  007", "NO": "NO", "falseText": "false",
        "zeroText": "0", "empty": "", "pixels": "12px", "exponent": " 2.5e1x", "word": "maybe",
        "list": ["a", "b"], "null": null
    })");
    // In text, std::nullopt means that no string can be read, while an empty QString means that a
    // string is there without characters. A stored JSON null counts as not existing, just like an
    // absent key.
    struct Case {
        const char *key;
        bool exists;
        bool boolean;
        qint64 integer;
        double number;
        std::optional<QString> text;
    };
    // Numbers are cut toward zero, so 3.75 gives 3 and -2.5 gives -2, and 18446744073709551615 is
    // clamped to the largest qint64. Text is read from its leading part: "12px" gives 12, while "
    // 2.5e1x" gives 25 as a double but 2 as an integer, because the integer read stops at the
    // point. Truth of text is a rule of its own: "YES" is true although its number is 0, and
    // "maybe" is false although it is not empty.
    const Case cases[] = {
        {"missing", false, false, 0, 0, std::nullopt},
        {"null", false, false, 0, 0, std::nullopt},
        {"storedFalse", true, false, 0, 0, QStringLiteral("0")},
        {"storedTrue", true, true, 1, 1, QStringLiteral("1")},
        {"zero", true, false, 0, 0, QStringLiteral("0")},
        {"seven", true, true, 7, 7, QStringLiteral("7")},
        {"big", true, true, std::numeric_limits<qint64>::max(), 18446744073709551615.0,
         QStringLiteral("18446744073709551615")},
        {"fraction", true, true, 3, 3.75, QStringLiteral("3.75")},
        {"negative", true, true, -2, -2.5, QStringLiteral("-2.5")},
        {"YES", true, true, 0, 0, QStringLiteral("YES")},
        {"yes", true, true, 0, 0, QStringLiteral("yes")},
        {"trueText", true, true, 0, 0, QStringLiteral("true")},
        {"TRUEText", true, true, 0, 0, QStringLiteral("TRUE")},
        {"oneText", true, true, 1, 1, QStringLiteral("1")},
        {"paddedText", true, true, 7, 7, QStringLiteral("  007")},
        {"NO", true, false, 0, 0, QStringLiteral("NO")},
        {"falseText", true, false, 0, 0, QStringLiteral("false")},
        {"zeroText", true, false, 0, 0, QStringLiteral("0")},
        {"empty", true, false, 0, 0, QString()},
        {"pixels", true, true, 12, 12, QStringLiteral("12px")},
        {"exponent", true, true, 2, 25, QStringLiteral(" 2.5e1x")},
        {"word", true, false, 0, 0, QStringLiteral("maybe")},
        {"list", true, false, 0, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(defaults.object(key).has_value(), c.exists) << c.key;
        EXPECT_EQ(defaults.boolValue(key), c.boolean) << c.key;
        EXPECT_EQ(defaults.integer(key), c.integer) << c.key;
        EXPECT_DOUBLE_EQ(defaults.doubleValue(key), c.number) << c.key;
        EXPECT_EQ(defaults.string(key), c.text) << c.key;
    }
}

TEST(UserDefaults, CollectionsAndDataKeepTheirKinds)
{
    const ScratchDir scratch;
    UserDefaults defaults(QStringLiteral("kinds"), scratch.path());
    defaults.set(QStringLiteral("names"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    defaults.set(QStringLiteral("mixed"), nlohmann::json::array({"a", 1}));
    defaults.set(QStringLiteral("map"), nlohmann::json{{"k", 1}});
    // The length is explicit because the first byte is NUL: two raw bytes and the seven of "
    // binary" make 9. Without it the array would end at that NUL and be empty.
    defaults.setData(QStringLiteral("blob"), QByteArray("\x00\xff binary", 9));

    EXPECT_EQ(defaults.stringArray(QStringLiteral("names")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // One element that is not a string refuses the whole list, rather than being skipped or
    // converted; the plain array read still returns it.
    EXPECT_EQ(defaults.stringArray(QStringLiteral("mixed")), std::nullopt);
    EXPECT_TRUE(defaults.array(QStringLiteral("mixed")).has_value());
    EXPECT_EQ(defaults.dictionary(QStringLiteral("map")), (nlohmann::json{{"k", 1}}));
    EXPECT_EQ(defaults.dictionary(QStringLiteral("names")), std::nullopt);
    EXPECT_EQ(defaults.data(QStringLiteral("blob")), QByteArray("\x00\xff binary", 9));
    // Bytes must stay recognisable as bytes in the JSON file, so neither the dictionary read nor
    // the string read may expose the form they are stored in.
    EXPECT_EQ(defaults.dictionary(QStringLiteral("blob")), std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("blob")), std::nullopt);
    EXPECT_EQ(defaults.data(QStringLiteral("names")), std::nullopt);

    // Storing a JSON null has the same effect as remove(): the key no longer exists.
    defaults.set(QStringLiteral("names"), nlohmann::json());
    EXPECT_FALSE(defaults.object(QStringLiteral("names")).has_value());
    defaults.remove(QStringLiteral("map"));
    EXPECT_FALSE(defaults.object(QStringLiteral("map")).has_value());
}

TEST(UserDefaults, TwoProcessesSeeEachOthersWritesAndKeepEachOthersKeys)
{
    const ScratchDir scratch;
    // Two handles on one file stand for two processes: neither shares memory with the other.
    UserDefaults first(QStringLiteral("G.com.quorvellabs.Quorvel"), scratch.path());
    UserDefaults second(QStringLiteral("G.com.quorvellabs.Quorvel"), scratch.path());

    first.set(QStringLiteral("fcp.showProvider.claudeCode"), false);
    EXPECT_TRUE(second.object(QStringLiteral("fcp.showProvider.claudeCode")).has_value());
    EXPECT_FALSE(second.boolValue(QStringLiteral("fcp.showProvider.claudeCode")));

    second.set(QStringLiteral("fcp.showProvider.openaiCodex"), true);
    // The first handle writes after the second has added a key. Had it written back what it knew
    // from its own earlier write, openaiCodex would be lost here.
    first.set(QStringLiteral("fcp.showProvider.claudeCode"), true);
    EXPECT_TRUE(first.boolValue(QStringLiteral("fcp.showProvider.openaiCodex")));
    EXPECT_TRUE(second.boolValue(QStringLiteral("fcp.showProvider.claudeCode")));
    EXPECT_EQ(second.dictionaryRepresentation().size(), 2u);

    // Concurrent writers through separate handles lose nothing.
    std::vector<std::thread> writers;
    // The index i is captured by value because the loop changes it while the threads run; scratch
    // is captured by reference and outlives them through the joins below.
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&, i] {
            UserDefaults own(QStringLiteral("G.com.quorvellabs.Quorvel"), scratch.path());
            for (int j = 0; j < 10; ++j)
                own.set(QStringLiteral("k%1.%2").arg(i).arg(j), j);
        });
    for (auto &writer : writers)
        writer.join();
    // Four threads with ten keys each add 40 to the two keys from above. A read-modify-write
    // without a lock across handles would drop some and give less than 42.
    EXPECT_EQ(first.dictionaryRepresentation().size(), 42u);

    QFile file(first.filePath());
    // Settings are private to the user, so the read bits for group and others must both be clear.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST(UserDefaults, UnreadableFileReadsAsEmptyAndIsReplacedOnWrite)
{
    const ScratchDir scratch;
    UserDefaults defaults(QStringLiteral("broken"), scratch.path());
    writeFile(defaults.filePath(), "{ not json");
    EXPECT_FALSE(defaults.object(QStringLiteral("a")).has_value());
    defaults.set(QStringLiteral("a"), QStringLiteral("b"));
    // A new handle has no memory of the write, so this value can come only from the file that
    // replaced the broken one.
    EXPECT_EQ(UserDefaults(QStringLiteral("broken"), scratch.path()).string(QStringLiteral("a")), QStringLiteral("b"));
}

TEST(UserDefaults, StandardAndSuitesLiveUnderTheConfigRoot)
{
    const ScratchDir scratch;
    ScopedEnvironment config("XDG_CONFIG_HOME", scratch.path().toLocal8Bit());
    // The domain is set before standard() is called, since the file name of the standard store is
    // built from it.
    UserDefaults::setStandardDomain(QStringLiteral("quorvellabs.QuorvelApp"));

    const auto standard = UserDefaults::standard();
    EXPECT_EQ(standard->filePath(), scratch.path() + QStringLiteral("/Quorvel/quorvellabs.QuorvelApp.json"));
    // Both calls must return the same object, not merely two handles on one file.
    EXPECT_EQ(UserDefaults::standard(), standard);
    standard->set(QStringLiteral("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth"), true);
    EXPECT_TRUE(QFile::exists(standard->filePath()));

    const auto group = UserDefaults::suite(QStringLiteral("G.com.quorvellabs.Quorvel"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->filePath(), scratch.path() + QStringLiteral("/Quorvel/G.com.quorvellabs.Quorvel.json"));
    // A suite name becomes part of a file name, so separators and ".." are refused with a null
    // pointer. The global domain and the application's own standard domain are refused too.
    for (const char *refused : {"", "NSGlobalDomain", "quorvellabs.QuorvelApp", "../escape", "a/b", ".."})
        EXPECT_EQ(UserDefaults::suite(QString::fromLatin1(refused)), nullptr) << refused;
    // The domain is static state, so the name set above is taken back before later tests in this
    // process can see it.
    UserDefaults::setStandardDomain(QString());
}

TEST(DefaultsValueText, LeadingNumbers)
{
    // The integer read takes digits only, so "1e3" gives 1 while the double read gives 1000, and
    // ".5" gives 0 and 0.5. Twenty nines exceed qint64 and are clamped to its maximum.
    const std::tuple<QString, qint64, double> cases[] = {
        {QStringLiteral("42"), 42, 42},
        {QStringLiteral("  -17 apples"), -17, -17},
        {QStringLiteral("+3.9"), 3, 3.9},
        {QStringLiteral(".5"), 0, 0.5},
        {QStringLiteral("1e3"), 1, 1000},
        {QStringLiteral("99999999999999999999"), std::numeric_limits<qint64>::max(), 1e20},
        {QStringLiteral("abc"), 0, 0},
        {QString(), 0, 0},
    };
    for (const auto &[text, integer, number] : cases) {
        EXPECT_EQ(DefaultsValueText::integerValue(text), integer) << text.toStdString();
        EXPECT_DOUBLE_EQ(DefaultsValueText::doubleValue(text), number) << text.toStdString();
    }
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so truncated()
    // has to settle these cases itself: NaN becomes 0 and -1e30 the smallest qint64.
    EXPECT_EQ(DefaultsValueText::truncated(std::nan("")), 0);
    EXPECT_EQ(DefaultsValueText::truncated(-1e30), std::numeric_limits<qint64>::min());
}
