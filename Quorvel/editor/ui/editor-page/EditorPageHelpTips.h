#pragma once

// The help tips' rule parameters as the editor page's store and layout give them: all written at
// once the first time after restart(), then each one only when it changed.

#include <optional>

namespace quorvel {

class EditorStore;

class EditorPageHelpTips {
public:
    explicit EditorPageHelpTips(EditorStore &store) : m_store(store) {}

    // The next follow() writes every parameter again (the page appeared).
    void restart() { m_last.reset(); }
    void follow(bool windowWideEnoughForChat, bool chatColumnExpanded);

private:
    struct Inputs {
        int segmentCount = 0;
        bool hasAssets = false;
        bool hasAudioTrack = false;
    };

    EditorStore &m_store;
    std::optional<Inputs> m_last; // none until the page first appears
};

} // namespace quorvel
