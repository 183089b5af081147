// ProMSMediaServer of the stand-in ProMedia framework: the renderer's media server settings.
#include "platform/objc/ObjcRuntime.h"

#include <atomic>

using quorvel::objc::ClassInfo;
using quorvel::objc::Object;

namespace {
Object *noAllocation(const ClassInfo *) { return nullptr; }
// Registrations minus unregistrations, shared by the whole process. It is atomic so that calls
// from several threads do not lose a count.
std::atomic<int> registeredRenderers{0};
} // namespace

QUORVEL_OBJC_CLASS(ProMSMediaServer, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS_METHOD(void, ProMSMediaServer, setIsStandaloneRenderer_, bool) {}
QUORVEL_OBJC_CLASS_METHOD(void, ProMSMediaServer, setUseGPU_, bool) {}
QUORVEL_OBJC_CLASS_METHOD(void, ProMSMediaServer, setUseGPUResourceChoiceMode_, long) {}
// Each registration should be paired with one unregistration: after two of the first and one of
// the second the count is 1.
QUORVEL_OBJC_CLASS_METHOD(void, ProMSMediaServer, registerMediaServerRenderer) { ++registeredRenderers; }
QUORVEL_OBJC_CLASS_METHOD(void, ProMSMediaServer, unregisterMediaServerRenderer) { --registeredRenderers; }

QUORVEL_OBJC_IMAGE(ProMedia)
