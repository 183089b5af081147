#pragma once

#include "platform/layers/LayerAnimation.h"

namespace quorvel::layers {

// A scope of layer changes, nested like the platform's transactions. The lanes change layers
// with actions disabled, so nothing moves on its own; a transaction that enables actions with a
// duration above 0 turns every change of a layer's position (inside a tree) into an animation
// from the old to the new place under the keys "position.x" and "position.y", and every change of
// its opacity into a fade under "opacity". Outside any transaction changes never animate. Main thread only.
class LayerTransaction {
public:
    explicit LayerTransaction(bool disableActions = true, double animationDuration = 0.25,
                              TimingFunction timingFunction = TimingFunction::easeInEaseOut);
    ~LayerTransaction();
    LayerTransaction(const LayerTransaction &) = delete;
    LayerTransaction &operator=(const LayerTransaction &) = delete;

    // The innermost open transaction, or none.
    static const LayerTransaction *current();
    bool disablesActions() const { return m_disableActions; }
    double animationDuration() const { return m_animationDuration; }
    TimingFunction timingFunction() const { return m_timingFunction; }

private:
    bool m_disableActions;
    double m_animationDuration;
    TimingFunction m_timingFunction;
    const LayerTransaction *m_outer;
};

} // namespace quorvel::layers
