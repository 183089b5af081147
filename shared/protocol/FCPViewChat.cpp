#include "shared/protocol/FCPViewChat.h"

#include "platform/foundation/JsonCoding.h"

QUORVEL_DEFINE_RECORD_CODEC(quorvel::FCPViewWorkspace)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::FCPViewPrep)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::FCPViewChat)
