#pragma once

#include <QString>

#include <optional>

namespace quorvel {

enum class FinalCutEdition { standard, creatorStudio, trial, unknown };

QString displayName(FinalCutEdition edition);

// The installed Final Cut Pro's edition and version.
struct FinalCutAppInfo {
    static constexpr int minimumSupportedMajorVersion = 12;

    FinalCutEdition edition = FinalCutEdition::unknown;
    std::optional<QString> shortVersion;
    std::optional<int> majorVersion;

    bool isBelowMinimumVersion() const { return majorVersion && *majorVersion < minimumSupportedMajorVersion; }
    bool operator==(const FinalCutAppInfo &) const = default;
};

namespace FinalCutAppInfoReader {

// Nothing only without a path; any path gives a value, possibly unknown and without version.
std::optional<FinalCutAppInfo> read(const std::optional<QString> &appPath);
FinalCutEdition edition(const std::optional<QString> &bundleIdentifier, const QString &appPath);
std::optional<int> majorVersion(const QString &shortVersion);

} // namespace FinalCutAppInfoReader

// A bundle folder's identifier and information dictionary ("Contents/Info.plist").
struct BundleInfo {
    std::optional<QString> identifier;
    std::optional<QString> shortVersion;
    std::optional<QString> version;

    // Nothing when the folder has no readable information dictionary.
    static std::optional<BundleInfo> read(const QString &bundlePath);
};

} // namespace quorvel
