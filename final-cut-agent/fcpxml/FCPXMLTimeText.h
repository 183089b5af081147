#pragma once

#include <QStringView>

#include <vector>

namespace quorvel::FCPXMLTimeText {

// Cuts text at the first separator that has a non-empty piece before it; empty pieces are
// dropped, so "/1/30" gives "1" and "30", "1//30" gives "1" and "/30", "30/" gives "30".
std::vector<QStringView> splitOnceOmittingEmpty(QStringView text, QChar separator);

} // namespace quorvel::FCPXMLTimeText
