/*
 * Holds the single definition of the codec that the header declares.
 */
#include "shared/protocol/FCPClientEvent.h"

#include "platform/foundation/JsonStreamCoding.h"

QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::FCPClientEvent)
