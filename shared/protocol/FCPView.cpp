#include "shared/protocol/FCPView.h"
#include "shared/protocol/FCPViewPatch.h"

#include "platform/foundation/JsonCoding.h"

QUORVEL_DEFINE_RECORD_CODEC(quorvel::FCPView)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::FCPViewPatch)
