#pragma once

// The files pane's intents: preview a workspace document's text, open it, reveal it and copy
// its path. The broker decides what a request may touch; these turn its answers into replies.

namespace quorvel {

class DesktopFileActions;
class FCPIntentHandler;

// The preview limit when a request names none: 512 KiB.
inline constexpr long long defaultPreviewByteLimit = 524288;

// `desktop` must outlive the handler.
void installWorkspaceFileIntents(FCPIntentHandler &handler, const DesktopFileActions &desktop);

} // namespace quorvel
