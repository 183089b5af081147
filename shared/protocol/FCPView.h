#pragma once

// The whole state of the Final Cut chat panel, built by the background agent for one
// workspace and read by the panel. Its sections also travel alone inside view patches.

#include "shared/protocol/FCPViewChat.h"
#include "shared/protocol/FCPViewContext.h"

namespace quorvel {

struct FCPView {
    using Workspace = FCPViewWorkspace;
    using Prep = FCPViewPrep;
    using Chat = FCPViewChat;
    using Assets = FCPViewAssets;
    using Mentions = FCPViewMentions;
    using Libraries = FCPViewLibraries;
    using Settings = FCPViewSettings;
    using Files = FCPViewFiles;

    Workspace workspace;
    Chat chat;
    Assets assets;
    Mentions mentions;
    Libraries libraries;
    Settings settings;
    Files files;

    template <class C> void code(C &c)
    {
        c.required("workspace", workspace);
        c.required("chat", chat);
        c.required("assets", assets);
        c.required("mentions", mentions);
        c.required("libraries", libraries);
        c.required("settings", settings);
        c.required("files", files);
    }
    bool operator==(const FCPView &) const = default;
};

} // namespace quorvel

// Built once, in FCPView.cpp, as is the patch of FCPViewPatch.h.
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPView)
