/*
 * Checks how launch arguments and environment variables turn into backend addresses, ports,
 * logging switches, run modes and developer options. Most tests are tables in which a row holds a
 * command line, sometimes with an environment, and the answers expected from it. The loop installs
 * the row through a LaunchEnvironment::ScopedOverride, which must stay alive while the getters are
 * queried, because they answer from the launch state in force at that moment. The joined flags
 * serve as the failure label. The last test reads the real process state and checks that it
 * returns once an override ends.
 */
#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchArgumentParsing.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/shared/config/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Category = FeatureFlags::Developer::Logging::Category;
using Mode = FeatureFlags::Developer::ImageRendererBenchmarkDecodeMode;

namespace {

using Environment = QHash<QString, QString>;

// Puts a program path in front, where a real launch has argument zero. The list is taken by value,
// so the row's own flags stay as they were for the label built afterwards.
QStringList bundleLaunch(QStringList flags)
{
    flags.prepend(QStringLiteral("/opt/Quorvel.app/Contents/MacOS/Quorvel"));
    return flags;
}

// The rows compare whole strings, so this must match the getters to the letter, with no trailing
// slash.
QString local(int port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

} // namespace

// Development alone selects the local backend, and a remote flag next to it moves the addresses
// away without making the run production. Staging needs development: on its own the flag changes
// nothing. Production beats development in either order, yet --local-backend still wins over both
// --production and --remote-backend.
TEST(FeatureFlagsBackend, ModesAndAddresses)
{
    const QString production = FeatureFlags::productionBackendBaseURL().toString();
    const QString productionAPI = FeatureFlags::productionAPIBaseURL().toString();
    const QString staging = FeatureFlags::stagingBackendBaseURL().toString();
    const QString stagingAPI = FeatureFlags::stagingAPIBaseURL().toString();
    // The address columns are separate because an override can move the backend and leave the API
    // where it was. The two booleans are independent as well: --local-backend with --production
    // expects both to be true.
    struct Case {
        QStringList flags;
        Environment environment;
        QString backend;
        QString api;
        bool local;
        bool production;
    };
    // For the URL override a usable flag beats the environment variable, and the first usable flag
    // beats later ones. An unusable value does not end the search: localhost:9000 falls through to
    // the variable if there is one, otherwise to the address the mode implies.
    const Case cases[] = {
        {{}, {}, production, productionAPI, false, true},
        {{"--development"}, {}, local(5000), local(5000), true, false},
        {{"--development", "--remote-backend-staging"}, {}, staging, stagingAPI, false, false},
        {{"--remote-backend-staging"}, {}, production, productionAPI, false, true},
        {{"--development", "--remote-backend"}, {}, production, productionAPI, false, false},
        {{"--development", "--production"}, {}, production, productionAPI, false, true},
        {{"--production", "--development", "--remote-backend-staging"}, {}, production, productionAPI, false, true},
        {{"--local-backend", "--production", "--backend-port", "8080"}, {}, local(8080), local(8080), true, true},
        {{"--local-backend", "--remote-backend"}, {}, local(5000), local(5000), true, true},
        // The URL override reaches the API address only through the local backend.
        {{}, {{"QUORVEL_BACKEND_BASE_URL", "https://env.example"}}, "https://env.example", productionAPI, false, true},
        {{"--development"}, {{"QUORVEL_BACKEND_BASE_URL", "https://env.example"}}, "https://env.example",
         "https://env.example", true, false},
        {{"--backend-base-url=https://flag.example"}, {{"QUORVEL_BACKEND_BASE_URL", "https://env.example"}},
         "https://flag.example", productionAPI, false, true},
        {{"--backend-base-url", "https://one.example", "--backend-base-url=https://two.example"}, {},
         "https://one.example", productionAPI, false, true},
        // A bare host with a port has no host in URL terms: passed over.
        {{"--backend-base-url", "localhost:9000"}, {{"QUORVEL_BACKEND_BASE_URL", "https://env.example"}},
         "https://env.example", productionAPI, false, true},
        {{"--backend-base-url=localhost:9000", "--development"}, {}, local(5000), local(5000), true, false},
        // The value element is examined in turn: here it is itself the flag with a good value.
        {{"--backend-base-url", "--backend-base-url=ftp://files.example"}, {}, "ftp://files.example", productionAPI,
         false, true},
        {{"--backend-base-url"}, {{"QUORVEL_BACKEND_BASE_URL", "not a url"}}, production, productionAPI, false, true},
    };
    for (const Case &c : cases) {
        // Built anew for each row and gone at the end of the iteration, so a row never sees the
        // flags of the one before.
        LaunchEnvironment::ScopedOverride scope(bundleLaunch(c.flags), c.environment);
        const std::string label = c.flags.join(u' ').toStdString();
        EXPECT_EQ(FeatureFlags::backendBaseURL().toString(), c.backend) << label;
        EXPECT_EQ(FeatureFlags::apiBaseURL().toString(), c.api) << label;
        EXPECT_EQ(FeatureFlags::useLocalBackend(), c.local) << label;
        EXPECT_EQ(FeatureFlags::isProduction(), c.production) << label;
    }
}

// A backend port counts from 1 to 65535, given either as the next argument or after an equals
// sign. Anything else is passed over rather than clamped, and 5000 remains if nothing usable is
// found. A leading plus is accepted, a leading space is not.
TEST(FeatureFlagsBackend, PortArguments)
{
    struct Case {
        QStringList flags;
        int backendPort;
        // Stays at 19876 in the rows that set only the backend port, which shows that neither flag
        // is mistaken for the other.
        int localAPIPort;
    };
    // The search continues after a bad value: with 70000, then 6000, then 7000, the first is out
    // of range, so 6000 wins and 7000 is never used. The row whose value is itself the flag
    // expects the inner 81.
    const Case cases[] = {
        {{}, 5000, 19876},
        {{"--backend-port", "0"}, 5000, 19876},
        {{"--backend-port", "65536"}, 5000, 19876},
        {{"--backend-port=abc"}, 5000, 19876},
        {{"--backend-port", "65535"}, 65535, 19876},
        {{"--backend-port=+8080"}, 8080, 19876},
        {{"--backend-port=-1"}, 5000, 19876},
        {{"--backend-port= 80"}, 5000, 19876},
        {{"--backend-port=99999999999999999999"}, 5000, 19876},
        {{"--backend-port="}, 5000, 19876},
        {{"--backend-port"}, 5000, 19876},
        {{"--backend-port=--backend-port=81"}, 81, 19876},
        {{"--backend-port", "70000", "--backend-port=6000", "--backend-port", "7000"}, 6000, 19876},
        {{"--local-api-port", "1", "--backend-port", "1"}, 1, 1},
        {{"--local-api-port=20000"}, 5000, 20000},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(bundleLaunch(c.flags));
        const std::string label = c.flags.join(u' ').toStdString();
        EXPECT_EQ(FeatureFlags::backendPort(), c.backendPort) << label;
        EXPECT_EQ(FeatureFlags::localAPIPort(), c.localAPIPort) << label;
    }
    // Here not even argument zero exists, so code that skips the program path must cope with an
    // empty list.
    LaunchEnvironment::ScopedOverride empty(QStringList{});
    EXPECT_EQ(FeatureFlags::backendPort(), 5000);
}

// Accepts an optional sign followed by plain decimal digits. Both ends of the qint64 range parse,
// while one step beyond either end gives nullopt instead of a wrapped or clamped number.
TEST(FeatureFlagsParsing, DecimalIntegers)
{
    struct Case { QString text; std::optional<qint64> value; };
    // Leading zeros do not switch to octal, so 007 is 7. The last row is a digit from outside
    // ASCII: QChar::isDigit is true for it, so a parser relying on that test alone would let it
    // in.
    const Case cases[] = {
        {"0", 0}, {"+7", 7}, {"-7", -7}, {"007", 7}, {"", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt}, {"1.0", std::nullopt}, {"0x10", std::nullopt}, {" 1", std::nullopt},
        {"9223372036854775807", Q_INT64_C(9223372036854775807)},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-9223372036854775809", std::nullopt},
        {QStringLiteral("\u0661"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConfigParsing::decimalInteger(c.text), c.value) << c.text.toStdString();
}

// A switch for one category outranks the switch for all: --no-log-debug-all with --log-debug-yaml
// leaves just yaml on. Where the on and off forms of the same switch meet, these rows expect off.
// Names are matched with their case, so --log-debug-Auth has no effect.
TEST(FeatureFlagsDebugLogging, CategorySwitches)
{
    // Folds the answers into one string in allCases order, so a row pins the full set and a
    // mismatch prints the category names.
    const auto enabledCategories = [](bool defaultValue) {
        QStringList on;
        for (Category category : allCases<Category>()) {
            if (FeatureFlags::Developer::isDebugLoggingEnabled(category, defaultValue))
                on.append(toRaw(category));
        }
        return on.join(u',');
    };
    // Compared as joined text, so the names must stand in the order allCases yields them, and a
    // new category has to be added here too.
    const QString all = QStringLiteral(
        "playback,export,network,project-state,assets,timeline-ui,auth,opencode,headless,yaml,inspector-diag");
    // Two columns, because the caller's default matters only in a development run without a
    // deciding switch. With no flags, or with --production next to --development, even a true
    // default gives nothing.
    struct Case {
        QStringList flags;
        QString onWithFalseDefault;
        QString onWithTrueDefault;
    };
    // QString::remove edits in place, hence the copies of the const list. Removing the comma along
    // with the name works because network is not the last entry.
    const Case cases[] = {
        {{}, "", ""},
        {{"--development"}, "", all},
        {{"--production", "--development"}, "", ""},
        {{"--log-debug-inspector-diag"}, "inspector-diag", "inspector-diag"},
        {{"--log-debug-all", "--no-log-debug-network"}, QString(all).remove("network,"),
         QString(all).remove("network,")},
        {{"--no-log-debug-all", "--log-debug-yaml", "--development"}, "yaml", "yaml"},
        {{"--log-debug-all", "--no-log-debug-all"}, "", ""},
        {{"--production", "--log-debug-all"}, all, all},
        {{"--log-debug-auth", "--no-log-debug-auth"}, "", ""},
        {{"--log-debug-Auth"}, "", ""},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(bundleLaunch(c.flags));
        const std::string label = c.flags.join(u' ').toStdString();
        EXPECT_EQ(enabledCategories(false), c.onWithFalseDefault) << label;
        EXPECT_EQ(enabledCategories(true), c.onWithTrueDefault) << label;
    }
    // The per-category shortcuts take no default and must follow the same switches: the two named
    // here are on, playback stays off.
    LaunchEnvironment::ScopedOverride scope(bundleLaunch({"--log-debug-export", "--log-debug-yaml"}));
    EXPECT_TRUE(FeatureFlags::Developer::Logging::isExportDebugEnabled());
    EXPECT_TRUE(FeatureFlags::Developer::Logging::isYAMLDebugEnabled());
    EXPECT_FALSE(FeatureFlags::Developer::Logging::isPlaybackDebugEnabled());
}

// These switches take no value; being present is enough. --run-tests makes a hidden test run but
// not a headless one, and --run-tests-visible takes the hidden part back.
TEST(FeatureFlagsRunModes, PresenceSwitches)
{
    struct Case {
        QStringList flags;
        bool headless;
        bool hiddenTestRun;
        bool legacyCoordinates;
        bool canonicalYAML;
    };
    // The last row puts --enable-canonical-yaml after --disable-canonical-yaml and still expects
    // false: disabling wins whatever follows. Without the disabling flag the answer is already
    // true.
    const Case cases[] = {
        {{}, false, false, false, true},
        {{"--hidden"}, true, false, false, true},
        {{"--headless-fcpxml-export"}, true, false, false, true},
        {{"--run-tests"}, false, true, false, true},
        {{"--run-tests", "--run-tests-visible"}, false, false, false, true},
        {{"--topleft-coordinates", "--enable-canonical-yaml"}, false, false, false, true},
        {{"--legacy-coordinates", "--disable-canonical-yaml", "--enable-canonical-yaml"}, false, false, true, false},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(bundleLaunch(c.flags));
        const std::string label = c.flags.join(u' ').toStdString();
        EXPECT_EQ(FeatureFlags::isHeadless(), c.headless) << label;
        EXPECT_EQ(FeatureFlags::isHiddenTestRun(), c.hiddenTestRun) << label;
        EXPECT_EQ(FeatureFlags::useLegacyCoordinates(), c.legacyCoordinates) << label;
        EXPECT_EQ(FeatureFlags::canonicalYAMLEnabled(), c.canonicalYAML) << label;
    }
}

// The override has three states. True and false replace whatever the flags say, while nullopt
// hands the decision back to them, so clearing it is not the same as setting false.
TEST(FeatureFlagsRunModes, HeadlessOverrideReplacesTheFlags)
{
    LaunchEnvironment::ScopedOverride scope(bundleLaunch({"--headless"}));
    FeatureFlags::setHeadlessOverride(false);
    EXPECT_FALSE(FeatureFlags::isHeadless());
    FeatureFlags::setHeadlessOverride(std::nullopt);
    EXPECT_TRUE(FeatureFlags::isHeadless());
    // Opened while the first scope is still alive: the newer one is in force, so the outer
    // --headless no longer shows and the final check can expect false.
    LaunchEnvironment::ScopedOverride none(bundleLaunch({}));
    FeatureFlags::setHeadlessOverride(true);
    EXPECT_TRUE(FeatureFlags::isHeadless());
    // Clears the override so that the next check sees the flags again.
    FeatureFlags::setHeadlessOverride(std::nullopt);
    EXPECT_FALSE(FeatureFlags::isHeadless());
}

// For both settings the command line goes first, then the environment, then a built-in default.
// Environment text is trimmed and read without regard to case, as the padded FALSE and b rows
// show.
TEST(FeatureFlagsDeveloper, ExportSwitches)
{
    const QString bridge = QStringLiteral("QUORVEL_USE_AV_BUFFERED_SOURCE_DECODE_BRIDGE_FOR_EXPORT");
    const QString mode = QStringLiteral("QUORVEL_IMAGE_RENDERER_BENCHMARK_MODE");
    struct Case {
        QStringList flags;
        Environment environment;
        bool bridgeEnabled;
        Mode mode;
    };
    // An unknown value falls through to the next source instead of failing: q on the command line
    // gives way to J in the environment, and Z in the environment leaves the default. For the
    // bridge, off is not a recognized word, so it stays enabled, whereas 0 disables it.
    const Case cases[] = {
        {{}, {}, true, Mode::avBufferedCleanSurfaceFastPath},
        {{}, {{bridge, " FALSE\n"}, {mode, " b "}}, false, Mode::avBufferedBaseline},
        {{}, {{bridge, "off"}, {mode, "Z"}}, true, Mode::avBufferedCleanSurfaceFastPath},
        {{}, {{bridge, "0"}}, false, Mode::avBufferedCleanSurfaceFastPath},
        {{"--no-av-buffered-export-source-decode-bridge"}, {{bridge, "yes"}}, false,
         Mode::avBufferedCleanSurfaceFastPath},
        {{"--image-renderer-benchmark-mode", "g"}, {{mode, "B"}}, true, Mode::avBufferedCleanSurfaceFastPathLowRes},
        {{"--image-renderer-benchmark-mode", "q"}, {{mode, "J"}}, true,
         Mode::avBufferedCleanFastPathPlusFusedFallbackLowResParallelFrames},
        // Only the first occurrence counts, and the equals form is not read.
        {{"--image-renderer-benchmark-mode", "q", "--image-renderer-benchmark-mode", "A"}, {}, true,
         Mode::avBufferedCleanSurfaceFastPath},
        {{"--image-renderer-benchmark-mode=A"}, {}, true, Mode::avBufferedCleanSurfaceFastPath},
        {{"--image-renderer-benchmark-mode"}, {{mode, "a"}}, true, Mode::legacy},
    };
    for (const Case &c : cases) {
        LaunchEnvironment::ScopedOverride scope(bundleLaunch(c.flags), c.environment);
        const std::string label = c.flags.join(u' ').toStdString();
        EXPECT_EQ(FeatureFlags::Developer::avBufferedExportSourceDecodeBridgeEnabled(), c.bridgeEnabled) << label;
        EXPECT_EQ(FeatureFlags::Developer::imageRendererBenchmarkDecodeMode(), c.mode) << label;
    }
    // One flag turns a single feature off, and an unrelated one that was not mentioned keeps its
    // default of true.
    LaunchEnvironment::ScopedOverride scope(bundleLaunch({"--no-avfoundation-audio"}));
    EXPECT_FALSE(FeatureFlags::Developer::avFoundationAudioEnabled());
    EXPECT_TRUE(FeatureFlags::Developer::bounceEdgeRampsEnabled());
}

TEST(LaunchEnvironment, ProcessArgumentsAndEnvironmentWithoutOverride)
{
    // Kept to compare with at the end, after an override has come and gone.
    const QStringList arguments = LaunchEnvironment::arguments();
    // An assertion that stops the test, since first() must not be called on an empty list.
    ASSERT_FALSE(arguments.isEmpty());
    // Tied to the name of the test executable: renaming that target means changing this text.
    EXPECT_TRUE(arguments.first().endsWith(QStringLiteral("quorvel_config_tests")));
    // An empty optional never equals a string, so this check also requires HOME to be set where
    // the tests run.
    EXPECT_EQ(LaunchEnvironment::environmentValue(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
    EXPECT_EQ(LaunchEnvironment::environmentValue(QStringLiteral("QUORVEL_SURELY_UNSET_VARIABLE")), std::nullopt);
    {
        // The given map replaces the process environment and is not layered over it, which is why
        // HOME disappears inside this block. A variable that the map holds yields a value, one it
        // lacks yields nullopt.
        LaunchEnvironment::ScopedOverride scope({QStringLiteral("x")}, Environment{{"A", ""}});
        EXPECT_EQ(LaunchEnvironment::environmentValue(QStringLiteral("A")), QString());
        EXPECT_EQ(LaunchEnvironment::environmentValue(QStringLiteral("HOME")), std::nullopt);
    }
    // The inner scope has ended, so the real arguments must be back.
    EXPECT_EQ(LaunchEnvironment::arguments(), arguments);
}
