#pragma once

#include "shared/protocol/FCPView.h"

#include <optional>

namespace quorvel {

// The sections that changed; a present section replaces that section whole, an absent
// one leaves it as it is.
struct FCPViewPatch {
    std::optional<FCPView::Workspace> workspace;
    std::optional<FCPView::Chat> chat;
    std::optional<FCPView::Assets> assets;
    std::optional<FCPView::Mentions> mentions;
    std::optional<FCPView::Libraries> libraries;
    std::optional<FCPView::Settings> settings;
    std::optional<FCPView::Files> files;

    template <class C> void code(C &c)
    {
        c.optional("workspace", workspace);
        c.optional("chat", chat);
        c.optional("assets", assets);
        c.optional("mentions", mentions);
        c.optional("libraries", libraries);
        c.optional("settings", settings);
        c.optional("files", files);
    }
    bool operator==(const FCPViewPatch &) const = default;
};

} // namespace quorvel

QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewPatch)
