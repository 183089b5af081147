#include "shared/protocol/FCPClientEvent.h"

#include "platform/foundation/JsonCoding.h"

QUORVEL_DEFINE_RECORD_CODEC(quorvel::FCPClientEvent)
