#include "shared/protocol/FCPIntent.h"

namespace quorvel {

QString FCPIntent::caseName() const
{
    return std::visit([](const auto &selected) { return QString::fromUtf8(selected.caseName); }, value);
}

} // namespace quorvel
