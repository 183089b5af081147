// A framework of the stand-in application that holds no class the tools use: it only has to be
// there, as the frameworks that Final Cut's own depend on have to be.
#include "platform/objc/ObjcRuntime.h"

QUORVEL_OBJC_IMAGE(Framework)
