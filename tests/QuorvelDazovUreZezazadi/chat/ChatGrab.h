#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace quorvel::testing {

// Saves a grab of a chat view part beside this folder's test binaries, to look at.
inline bool saveChatGrab(QWidget *widget, const QString &name)
{
    return widget->grab().toImage().save(binaryDir() + QStringLiteral("/tests/QuorvelDazovUreZezazadi/chat/") + name +
                                         QStringLiteral(".png"));
}

} // namespace quorvel::testing
