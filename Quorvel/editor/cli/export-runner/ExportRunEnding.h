#pragma once

namespace quorvel {

// How an export run ends when it is told to: SIGTERM, SIGINT and SIGHUP (a caller's timeout, a
// closed terminal, Ctrl-C) are taken by a thread of their own, which ends every child of the run
// (the parallel workers, each of which ends its own, and every ffmpeg), removes the run's working
// folders and partial outputs, and exits with 128 + the signal. Call before any other thread
// starts, so that every thread leaves these signals to that one.
void endRunOnSignals();
// Does not return once a signal has begun to end the run (the run's own end would race it).
void awaitSignalEnding();

// A worker started by a parallel export ends with its parent: a parent-death signal, and an end at
// once when that parent has already gone. Nothing for a run that is no worker.
void endWorkerWithParent();

// Removes the working folders that runs which are gone left in the temporary folders, and the
// partial outputs and folders that runs killed outright still tracked.
void sweepStaleExportFolders();

} // namespace quorvel
