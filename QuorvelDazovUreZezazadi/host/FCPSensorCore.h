#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPXHostObjects.h"
#include "QuorvelDazovUreZezazadi/host/FinalCutBinding.h"

#include <QString>

#include <cstdint>
#include <optional>

// Stateless reads of Final Cut's host objects into plain values. When the published interface
// yields nothing, the reads inspect the objects at run time through fixed lists of accessor and
// instance-variable names. The one shared state is the process-wide record of how the active
// sequence was last found, under its own lock.
namespace quorvel::FCPSensorCore {

FinalCutContextSDKRead read(const FCPXObject &host, const FCPXObjectRef &timeline, std::uint64_t generation,
                            bool didInstallTimelineObserver);

FCPXObjectRef resolveActiveSequence(const FCPXObject &timeline);
// From a sequence or project: throws FinalCutBindingError.
FinalCutBinding makeProjectBinding(const FCPXObjectRef &start, const QString &sequenceName);
std::optional<FinalCutBinding> resolveProjectBinding(const FCPXObject &timeline);
std::optional<FinalCutBinding> resolveLibraryBinding(const FCPXObject &host, const FCPXObjectRef &timeline);

std::optional<FinalCutBinding> makeLibraryBinding(const FCPXObject &library, const QString &label);
std::optional<FinalCutBinding> makeEventBinding(const FCPXObjectRef &event, const QString &label);

// Canonical location: standardised, symbolic links resolved, standardised again.
QString canonicalPath(const QString &path);
QString eventFolderPath(const QString &libraryPath, const FCPXObject &event);
// "Quorvel" in the user's Application Support folder.
QString workspaceRootPath();
// "<name>-<12 hex digits of SHA-256 of the canonical path>", cleaned to letters, digits, ".", "_"
// and "-": the library's folder below "FinalCutWorkspaces".
QString libraryWorkspaceFolderName(const QString &libraryPath);
// "<root>/FinalCutWorkspaces/<folder name>/_library/workspace".
QString libraryWorkspacePath(const QString &libraryPath, const QString &rootPath);

// "invalid" (no time), "indefinite" (not finite) or seconds as "%.3fs".
QString formatTime(std::optional<double> seconds);

std::optional<FCPSensorProjectIdentity> affirmativeProject(const FinalCutContextSDKRead &read);
QString diagnosticsText(const FinalCutContextSDKRead &read, bool stale, int observerInstallCount,
                        const QString &lastObserverEvent);

// Forgets how the active sequence was last found (tests).
void resetSequenceNameCacheForTesting();

} // namespace quorvel::FCPSensorCore
