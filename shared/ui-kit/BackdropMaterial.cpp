#include "shared/ui-kit/BackdropMaterial.h"

#include "platform/imagefilters/CIImage.h"
#include "platform/imagefilters/FilterSupport.h"

#include <QPainter>
#include <QWidget>

namespace quorvel {

namespace {

// The ultra-thin material's softness: text beneath reads as shapes, not letters.
constexpr double ultraThinSigma = 10;

} // namespace

QImage blurredBackdrop(const QWidget *widget, double sigma)
{
    const QWidget *parent = widget->parentWidget();
    const qreal ratio = widget->devicePixelRatioF();
    QImage beneath((widget->size() * ratio), QImage::Format_ARGB32_Premultiplied);
    if (beneath.isNull())
        return beneath;
    beneath.setDevicePixelRatio(ratio);
    beneath.fill(Qt::transparent);
    if (parent) {
        QPainter painter(&beneath);
        // The parent's children are stacked in the order they are listed: only those before
        // this one lie beneath it.
        for (QObject *child : parent->children()) {
            if (child == widget)
                break;
            auto *sibling = qobject_cast<QWidget *>(child);
            if (!sibling || sibling->isWindow() || !sibling->isVisible() ||
                !sibling->geometry().intersects(widget->geometry()))
                continue;
            sibling->render(&painter, sibling->pos() - widget->pos(), QRegion(),
                            QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    const CIImage source = CIImage::fromQImage(beneath);
    QImage blurred = imagefilters::gaussianBlur(source, sigma * ratio).toQImage(source.extentF());
    blurred.setDevicePixelRatio(ratio);
    return blurred;
}

QImage ultraThinMaterial(const QWidget *widget) { return blurredBackdrop(widget, ultraThinSigma); }

} // namespace quorvel
