#pragma once

namespace quorvel {

class FinalCutLibrary;

// The catalogue databases of a library, rewritten from its truth: "CurrentVersion.flexolibrary"
// (the library and its events), one "CurrentVersion.fcpevent" per event folder (the browser
// clips: "FFAnchoredCollection" rows with their "FFAssetRef" media) and one per project folder
// "<Event>/<Project>.fcpproject/" (an "FFSequence" row with its "FFAnchoredClip" rows). Rows
// keep their metadata as keyed-archive dictionaries ("displayName", "originalMediaURL") in
// ZCOLLECTIONMD, and parent-child links in Z_3CHILDCOLLECTIONS.
//
// Each database is built in a temporary file beside its final name and renamed over it, so a
// reader sees the old catalogue or the new one. Throws FinalCutError.
namespace LibraryDatabases {
void write(const FinalCutLibrary &library);
}

} // namespace quorvel
