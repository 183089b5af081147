#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace quorvel::testing {

// Lays a page out at the window's size, draws it offscreen and keeps the picture beside the
// test's build folder for a look by eye. Gives the picture.
inline QImage grabScreen(QWidget &page, const QString &name, QSize size = QSize(1060, 900))
{
    page.resize(size);
    page.show();
    QApplication::processEvents();
    QImage image = page.grab().toImage();
    image.save(binaryDir() + "/tests/Quorvel/companion/screens/" + name + ".png");
    return image;
}

} // namespace quorvel::testing
