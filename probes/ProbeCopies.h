#pragma once

// Media-less library copies, clones and the sweeps of copies and work folders that earlier runs
// left in the temporary folder.
//
// A staging folder is "<prefix>-<pid>" in the private per-user temporary root. While its run
// lives, the run holds an exclusive lock on the file ".probe-run.lock" inside it; a sweep skips a
// folder whose process is alive or whose lock is held, so two runs never remove each other's
// work, and it never follows a symbolic link (a link is removed, never entered).

#include <set>
#include <string>

std::set<std::string> FCPProbeMediaDirectoryNames();
std::set<std::string> FCPProbeSkipLeafNames();

// "<temporary root>/<prefix>-<pid>", created with default attributes (or found there), with its
// run lock held for the life of the process; "" when it cannot be made, with why in `failure`
// when given (the caller then says it on its own line), else on a printed "mkdir failed" line.
std::string FCPProbeMakeRunFolder(const std::string &prefix, std::string *failure = nullptr);
void FCPProbeSweepStaleCopies(const std::string &prefix);
bool FCPProbeCopyTreeSansMedia(const std::string &source, const std::string &destination,
                               const std::set<std::string> &mediaNames, const std::set<std::string> &skipNames,
                               std::string *error);
// Gives the staged library path, or "" after its line.
std::string FCPProbeStageLibrarySansMedia(const std::string &libraryPath, const std::string &prefix, bool removeAtExit);
// The export tool's copy: prefix "project-export-probe", removed at exit.
std::string CopyLibrary(const std::string &libraryPath);

// The library's own folder name, which its clone keeps: the path's last component, trailing
// slashes aside (they name the same folder). A path that names no folder of its own ("", "/", "."
// or "..") gives "" after its line: a clone under that name would land on the very folder meant to
// hold it.
std::string FCPProbeLibraryCloneName(const std::string &libraryPath);

// Copy-on-write clone of a whole tree (FICLONE per file); falls back to a deep copy, with a line,
// where the file system refuses clones.
bool FCPProbeCloneLibrary(const std::string &source, const std::string &destination);

std::string XMLEscapedAttributeValue(const std::string &value);
// Rewrites the copy's library URL into the given library's in the written document; 0, 13 or 14.
int RewriteCopiedLibraryURLsIfNeeded(const std::string &outputPath, const std::string &openedLibraryPath,
                                     const std::string &givenLibraryPath, std::string *bytes);
