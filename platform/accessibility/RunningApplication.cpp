/*
 * Reads the state afresh at each call and lists at most one application, so callers test for an
 * empty list before taking the front entry.
 */
#include "platform/accessibility/RunningApplication.h"

#include "platform/accessibility/AccessibilityElement.h"
#include "platform/finalcut/FinalCutHostState.h"

namespace quorvel {

std::vector<RunningApplication> RunningApplication::all()
{
    const auto state = FinalCutHostState::read();
    if (!state || !AccessibilityElement::isProcessAlive(state->pid))
        return {};
    return {{state->pid, state->bundleIdentifier, state->hostName}};
}

} // namespace quorvel
