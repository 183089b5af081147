/*
 * Defines the streaming codecs that FCPViewChat.h declares at its end.
 */
#include "shared/protocol/FCPViewChat.h"

#include "platform/foundation/JsonStreamCoding.h"

QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewWorkspace)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewPrep)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewChat)
