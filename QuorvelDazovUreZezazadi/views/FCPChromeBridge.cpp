/*
 * Joins an optional override and a stage default into one bool binding that works out its value
 * when read.
 */
#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"

namespace quorvel {

FCPBinding<bool> expansionBinding(FCPBinding<std::optional<bool>> userOverride, bool stageDefault)
{
    return {[userOverride, stageDefault] { return expansion(userOverride.get(), stageDefault); },
            [userOverride](bool value) { userOverride.set(value); }};
}

} // namespace quorvel
