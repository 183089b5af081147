/*
 * Answers configuration questions by scanning the launch arguments and, for some settings, the
 * environment again on each call. The mode flags feed useLocalBackend() and
 * usesStagingAddresses(), and backendBaseURL() and apiBaseURL() choose their address from those
 * two. The one piece of state changed at run time is the headless override, an atomic that
 * isHeadless() consults before any flag. Where flags contradict each other, the order of the tests
 * inside a function decides, so reordering them changes behaviour.
 */
#include "shared/config/FeatureFlags.h"

#include "shared/config/LaunchArgumentParsing.h"
#include "shared/config/LaunchEnvironment.h"

#include <atomic>

namespace quorvel::FeatureFlags {

namespace {

const QString kProduction = QStringLiteral("--production");
const QString kDevelopment = QStringLiteral("--development");
const QString kRemoteBackendStaging = QStringLiteral("--remote-backend-staging");

// Matches a whole argument exactly, case included: "--production=1" does not count as
// "--production".
bool has(const QStringList &arguments, const QString &flag)
{
    return arguments.contains(flag);
}

bool has(const QString &flag)
{
    return has(LaunchEnvironment::arguments(), flag);
}

QUrl localBackendURL()
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(backendPort()));
}

// -1: no override; 0 or 1: the override's value.
std::atomic<int> g_headlessOverride{-1};

} // namespace

QUrl productionBackendBaseURL() { return QUrl(QStringLiteral("https://backend.quorvel.app")); }
QUrl stagingBackendBaseURL() { return QUrl(QStringLiteral("https://backend-staging.quorvel.app")); }
QUrl productionAPIBaseURL() { return QUrl(QStringLiteral("https://api.quorvel.app")); }
QUrl stagingAPIBaseURL() { return QUrl(QStringLiteral("https://api-staging.quorvel.app")); }

std::optional<QUrl> urlOverride(const QString &flag, const QString &environmentKey)
{
    if (auto fromArguments = ConfigParsing::urlArgument(LaunchEnvironment::arguments(), flag))
        return fromArguments;
    if (const auto value = LaunchEnvironment::environmentValue(environmentKey))
        return ConfigParsing::urlWithSchemeAndHost(*value);
    return std::nullopt;
}

int portArgument(const QString &flag, int defaultPort)
{
    return ConfigParsing::portArgument(LaunchEnvironment::arguments(), flag).value_or(defaultPort);
}

// The explicit override is tested first, so it wins even when "--local-backend" is given. The
// staging question matters only once the local backend is ruled out.
QUrl backendBaseURL()
{
    if (auto url = urlOverride(QStringLiteral("--backend-base-url"), QStringLiteral("QUORVEL_BACKEND_BASE_URL")))
        return *url;
    if (useLocalBackend())
        return localBackendURL();
    return usesStagingAddresses() ? stagingBackendBaseURL() : productionBackendBaseURL();
}

// With the local backend on, this goes through backendBaseURL() and so picks up its URL override
// too. With it off, that override moves the backend alone and the API keeps its production or
// staging address.
QUrl apiBaseURL()
{
    if (useLocalBackend())
        return backendBaseURL();
    return usesStagingAddresses() ? stagingAPIBaseURL() : productionAPIBaseURL();
}

// "--remote-backend-staging" by itself is not enough: without "--development" the production
// addresses stay in use.
bool usesStagingAddresses()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    return !has(arguments, kProduction) && has(arguments, kDevelopment) && has(arguments, kRemoteBackendStaging);
}

// The order settles conflicts: "--local-backend" beats every other flag, even "--production".
// Next, any remote or production flag turns the local backend off. "--development" alone turns it
// on, and no flags at all leave it off.
bool useLocalBackend()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    if (has(arguments, QStringLiteral("--local-backend")))
        return true;
    if (has(arguments, QStringLiteral("--remote-backend")) || has(arguments, kRemoteBackendStaging)
        || has(arguments, kProduction))
        return false;
    return has(arguments, kDevelopment);
}

// A missing flag and a refused value end the same way: "--backend-port=70000" is out of range, so
// the port stays 5000.
int backendPort()
{
    return portArgument(QStringLiteral("--backend-port"), 5000);
}

int localAPIPort()
{
    return portArgument(QStringLiteral("--local-api-port"), 19876);
}

// Production is the default: it holds with no mode flag, and also when both mode flags are given.
bool isProduction()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    return has(arguments, kProduction) || !has(arguments, kDevelopment);
}

bool isHeadless()
{
    // Any value from 0 up is a set override, so 0 reports "not headless" even when "--headless"
    // was passed. The acquire load pairs with the release store in setHeadlessOverride().
    const int override = g_headlessOverride.load(std::memory_order_acquire);
    if (override >= 0)
        return override == 1;
    const QStringList arguments = LaunchEnvironment::arguments();
    return has(arguments, QStringLiteral("--headless")) || has(arguments, QStringLiteral("--hidden"))
        || has(arguments, QStringLiteral("--headless-fcpxml-export"));
}

void setHeadlessOverride(std::optional<bool> headless)
{
    g_headlessOverride.store(headless ? int(*headless) : -1, std::memory_order_release);
}

bool isHiddenTestRun()
{
    const QStringList arguments = LaunchEnvironment::arguments();
    return has(arguments, QStringLiteral("--run-tests")) && !has(arguments, QStringLiteral("--run-tests-visible"));
}

bool useLegacyCoordinates()
{
    return has(QStringLiteral("--legacy-coordinates"));
}

bool canonicalYAMLEnabled()
{
    return !has(QStringLiteral("--disable-canonical-yaml"));
}

namespace Developer {

// On unless turned off, and the flag beats the environment. The environment value is trimmed and
// lowercased first, so " No " disables the bridge, while a word outside the three tested, such as
// "off", leaves it on.
bool avBufferedExportSourceDecodeBridgeEnabled()
{
    if (has(QStringLiteral("--no-av-buffered-export-source-decode-bridge")))
        return false;
    const auto value =
        LaunchEnvironment::environmentValue(QStringLiteral("QUORVEL_USE_AV_BUFFERED_SOURCE_DECODE_BRIDGE_FOR_EXPORT"));
    if (!value)
        return true;
    const QString word = ConfigParsing::trimmed(*value).toLower();
    return word != QLatin1String("0") && word != QLatin1String("false") && word != QLatin1String("no");
}

ImageRendererBenchmarkDecodeMode imageRendererBenchmarkDecodeMode()
{
    // Accepts the raw letters in either case: "c" becomes "C" and gives
    // avBufferedCleanSurfaceFastPath. An unknown letter gives no mode, and the search moves on to
    // the next source.
    const auto modeFromText = [](const QString &text) {
        return fromRaw<ImageRendererBenchmarkDecodeMode>(ConfigParsing::trimmed(text).toUpper());
    };
    const QStringList arguments = LaunchEnvironment::arguments();
    const qsizetype index = arguments.indexOf(QStringLiteral("--image-renderer-benchmark-mode"));
    // Only the separate form "flag value" is read here, at the first occurrence of the flag. The
    // bounds test covers a flag that is the last argument.
    if (index >= 0 && index + 1 < arguments.size()) {
        if (auto mode = modeFromText(arguments.at(index + 1)))
            return *mode;
    }
    if (const auto value = LaunchEnvironment::environmentValue(QStringLiteral("QUORVEL_IMAGE_RENDERER_BENCHMARK_MODE"))) {
        if (auto mode = modeFromText(*value))
            return *mode;
    }
    return ImageRendererBenchmarkDecodeMode::avBufferedCleanSurfaceFastPath;
}

bool avFoundationAudioEnabled()
{
    return !has(QStringLiteral("--no-avfoundation-audio"));
}

bool bounceEdgeRampsEnabled()
{
    return !has(QStringLiteral("--no-bounce-edge-ramps"));
}

// The first matching test wins, from the most specific flag to the mode. With "--log-debug-yaml
// --no-log-debug-all", yaml is on and the other categories are off. The mode is tested last, so an
// explicit "--log-debug-yaml" also works together with "--production".
bool isDebugLoggingEnabled(Logging::Category category, bool defaultValue)
{
    const QStringList arguments = LaunchEnvironment::arguments();
    const QString raw = toRaw(category);
    if (has(arguments, QStringLiteral("--no-log-debug-") + raw))
        return false;
    if (has(arguments, QStringLiteral("--log-debug-") + raw))
        return true;
    if (has(arguments, QStringLiteral("--no-log-debug-all")))
        return false;
    if (has(arguments, QStringLiteral("--log-debug-all")))
        return true;
    if (has(arguments, kProduction))
        return false;
    // The one place where the caller's default counts.
    if (has(arguments, kDevelopment))
        return defaultValue;
    return false;
}

namespace Logging {

// The false default means that "--development" alone does not enable these three; a category flag
// or "--log-debug-all" is needed.
bool isPlaybackDebugEnabled() { return isDebugLoggingEnabled(Category::playback, false); }
bool isYAMLDebugEnabled() { return isDebugLoggingEnabled(Category::yaml, false); }
bool isExportDebugEnabled() { return isDebugLoggingEnabled(Category::export_, false); }

} // namespace Logging

} // namespace Developer

} // namespace quorvel::FeatureFlags
