#pragma once

#include <functional>

namespace quorvel::imagefilters {

// Runs `rows(begin, end)` over horizontal stripes covering rows 0…count, on the calling thread
// and on helper threads of the caller's own priority at once, and returns when every stripe is
// done. The caller takes stripes itself, so helpers busy with other work only mean fewer hands,
// never a wait on them.
// `rows` must be safe to run on several stripes at once (it writes only its own rows).
void forEachRowStripe(int count, const std::function<void(int begin, int end)> &rows);

// At most `hands` threads share each loop from now on (the calling one counted); 0, the default,
// is one per core. 1 runs every loop on its calling thread alone, the path results are compared
// with.
void setRowStripeHands(int hands);

} // namespace quorvel::imagefilters
