#pragma once

#include <QString>

#include <memory>

namespace quorvel {

class UserDefaults;

// Which providers the Final Cut panel's agent menu offers, kept in the application group's
// shared defaults that the workflow extension reads. An absent key means offered.
namespace ProviderVisibility {

inline constexpr auto claudeCodeKey = "fcp.showProvider.claudeCode";
inline constexpr auto chatGPTKey = "fcp.showProvider.openaiCodex";

QString appGroupSuiteName();
// The app-group suite, or (with a warning each time) the process's standard defaults.
std::shared_ptr<UserDefaults> sharedDefaults();
bool isVisible(const QString &key);
void setVisible(bool visible, const QString &key);

} // namespace ProviderVisibility

} // namespace quorvel
