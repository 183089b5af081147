// ProCore of the stand-in: Final Cut's value transformers (a category of NSValueTransformer).
#include "platform/objc/ObjcRuntime.h"

QUORVEL_OBJC_CLASS_METHOD(void, NSValueTransformer, registerCustomValueTransformers) {}

QUORVEL_OBJC_IMAGE(ProCore)
