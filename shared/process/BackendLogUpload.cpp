/*
 * Defines the JSON codecs for the log upload's two record types.
 */
#include "shared/process/BackendLogUpload.h"

#include "platform/foundation/JsonStreamCoding.h"

QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::BackendLogEvent)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::BackendEmitLogRequest)
