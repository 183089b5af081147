#pragma once

// NSKeyedUnarchiver: makes the objects of a keyed archive (the binary property list that
// NSKeyedArchiver writes: "$archiver", "$top" with "root", "$objects" with UID references) again.
//
// An archived object names its class; the unarchiver allocates that class and sends the instance
// initWithCoder: with itself as the coder, and the initializer reads the object's keys back with
// decodeObjectForKey: and containsValueForKey:. Plain strings, numbers and data of the archive
// come back as NSString, NSNumber and NSData; "$null" as none. Each archived object is made once,
// however often it is referenced, so the work stays bounded by the archive's size.

#include "platform/objc/Foundation.h"

namespace quorvel::objc {

// The root object of the archive, or none when the archive has no root. Raises ObjcException as
// NSKeyedUnarchiver does: "NSInvalidArgumentException" for bytes that are no keyed archive,
// "NSInvalidUnarchiveOperationException" for an object whose class is missing, cannot decode
// itself, or contains itself.
Object *unarchiveObject(const std::string &bytes);

} // namespace quorvel::objc
