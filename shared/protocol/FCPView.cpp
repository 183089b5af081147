/*
 * Defines the streaming codecs of FCPView and FCPViewPatch, which their headers only declare.
 */
#include "shared/protocol/FCPView.h"
#include "shared/protocol/FCPViewPatch.h"

#include "platform/foundation/JsonStreamCoding.h"

QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPView)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewPatch)
