#pragma once

// The records of a batch of client log events sent to the backend. The application log's own
// delivery defines them; the backend client uses the same types under the backend's names.
#include "shared/process/BackendLogUpload.h"

namespace quorvel {
using LogEvent = BackendLogEvent;
using EmitLogRequest = BackendEmitLogRequest;
} // namespace quorvel
