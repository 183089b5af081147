#pragma once

namespace quorvel {

class LuaSandbox;

// Registers the native modules of the runtime with the sandbox's `require`:
//   "hs.application": runningApplications(), applicationsForBundleID(id); an application has
//     pid(), bundleID(), name() and title().
//   "hs.axuielement": systemWideElement(), applicationElement(application or pid); an element
//     has attributeValue(name), attributeNames(), setTimeout(seconds) and compares with ==.
// Both read the Final Cut stand-in through platform/accessibility.
void registerLuaNativeModules(LuaSandbox &sandbox);

} // namespace quorvel
