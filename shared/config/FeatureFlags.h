#pragma once

#include "shared/config/EnumCases.h"

#include <QString>
#include <QUrl>

#include <optional>

// The one place where the application reads its configuration. Every switch looks at its own
// sources in the order launch argument, environment variable, user default, built-in default,
// re-reads them on every access (nothing is cached) and passes over an invalid value to the
// next source instead of failing. Launch arguments and the environment come from
// LaunchEnvironment, user defaults from the application's standard domain. The programs refuse
// an option they do not know before they start, so a new launch flag is also named in
// LaunchOptions::sharedConfiguration().
namespace quorvel::FeatureFlags {

// ---- Backend selection -----------------------------------------------------------------------

// The backend: a URL override ("--backend-base-url", then QUORVEL_BACKEND_BASE_URL), else the
// local backend on 127.0.0.1, else the production or staging address by mode.
QUrl backendBaseURL();
// The API service; follows backendBaseURL() only while the local backend is on.
QUrl apiBaseURL();
bool useLocalBackend();
int backendPort();
// Port of the local HTTP tool interface that a local agent calls back into.
int localAPIPort();
bool isProduction();
// Whether remote addresses are the staging ones: "--development" with "--remote-backend-staging",
// and no "--production".
bool usesStagingAddresses();

// The first launch-argument value of flag ("flag=value" or "flag value") that parses as a URL
// with a scheme and a host, else the environment variable's value when it does; else nullopt.
std::optional<QUrl> urlOverride(const QString &flag, const QString &environmentKey);
// The value of a port flag ("flag=value" or "flag value") from 1 to 65535, else defaultPort.
int portArgument(const QString &flag, int defaultPort);

// Settings of the build: HTTPS origins without a path.
QUrl productionBackendBaseURL();
QUrl stagingBackendBaseURL();
QUrl productionAPIBaseURL();
QUrl stagingAPIBaseURL();

// ---- Run modes ---------------------------------------------------------------------------

// The headless override when set, else "--headless", "--hidden" or "--headless-fcpxml-export".
bool isHeadless();
// Replaces the flag test of isHeadless() for this process; nullopt removes the override.
// Meant to be set before any reader runs.
void setHeadlessOverride(std::optional<bool> headless);
// "--run-tests" without "--run-tests-visible".
bool isHiddenTestRun();
bool useLegacyCoordinates();
bool canonicalYAMLEnabled();

namespace Developer {

enum class ImageRendererBenchmarkDecodeMode {
    legacy,                                                     // "A"
    avBufferedBaseline,                                         // "B"
    avBufferedCleanSurfaceFastPath,                             // "C"
    avBufferedFusedCI,                                          // "D"
    avBufferedCleanFastPathPlusFusedFallback,                   // "E"
    avBufferedCleanFastPathPlusFusedFallbackLowRes,             // "F"
    avBufferedCleanSurfaceFastPathLowRes,                       // "G"
    avBufferedCleanSurfaceFastPathParallelFrames,               // "H"
    avBufferedCleanSurfaceFastPathLowResParallelFrames,         // "I"
    avBufferedCleanFastPathPlusFusedFallbackLowResParallelFrames, // "J"
};

bool avBufferedExportSourceDecodeBridgeEnabled();
ImageRendererBenchmarkDecodeMode imageRendererBenchmarkDecodeMode();
bool avFoundationAudioEnabled();
bool bounceEdgeRampsEnabled();

namespace Logging {

// Debug-log categories, switched with "--log-debug-<raw>" and "--no-log-debug-<raw>".
enum class Category {
    playback,      // "playback"
    export_,       // "export" (a C++ keyword, hence the underscore)
    network,       // "network"
    projectState,  // "project-state"
    assets,        // "assets"
    timelineUI,    // "timeline-ui"
    auth,          // "auth"
    opencode,      // "opencode"
    headless,      // "headless"
    yaml,          // "yaml"
    inspectorDiag, // "inspector-diag"
};

bool isPlaybackDebugEnabled();
bool isYAMLDebugEnabled();
bool isExportDebugEnabled();

} // namespace Logging

// Whether DEBUG lines of a category should be written. The per-category flags win over the
// "all" flags; "--production" turns everything off; "--development" gives the caller's
// default; with no mode flag it is off.
bool isDebugLoggingEnabled(Logging::Category category, bool defaultValue = false);

} // namespace Developer

} // namespace quorvel::FeatureFlags

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::Developer::ImageRendererBenchmarkDecodeMode> {
    using Mode = quorvel::FeatureFlags::Developer::ImageRendererBenchmarkDecodeMode;
    static constexpr const char *typeName = "ImageRendererBenchmarkDecodeMode";
    static constexpr std::pair<Mode, const char *> cases[] = {
        {Mode::legacy, "A"},
        {Mode::avBufferedBaseline, "B"},
        {Mode::avBufferedCleanSurfaceFastPath, "C"},
        {Mode::avBufferedFusedCI, "D"},
        {Mode::avBufferedCleanFastPathPlusFusedFallback, "E"},
        {Mode::avBufferedCleanFastPathPlusFusedFallbackLowRes, "F"},
        {Mode::avBufferedCleanSurfaceFastPathLowRes, "G"},
        {Mode::avBufferedCleanSurfaceFastPathParallelFrames, "H"},
        {Mode::avBufferedCleanSurfaceFastPathLowResParallelFrames, "I"},
        {Mode::avBufferedCleanFastPathPlusFusedFallbackLowResParallelFrames, "J"},
    };
};

template <>
struct quorvel::coding::StringEnum<quorvel::FeatureFlags::Developer::Logging::Category> {
    using Category = quorvel::FeatureFlags::Developer::Logging::Category;
    static constexpr const char *typeName = "Category";
    static constexpr std::pair<Category, const char *> cases[] = {
        {Category::playback, "playback"},
        {Category::export_, "export"},
        {Category::network, "network"},
        {Category::projectState, "project-state"},
        {Category::assets, "assets"},
        {Category::timelineUI, "timeline-ui"},
        {Category::auth, "auth"},
        {Category::opencode, "opencode"},
        {Category::headless, "headless"},
        {Category::yaml, "yaml"},
        {Category::inspectorDiag, "inspector-diag"},
    };
};
