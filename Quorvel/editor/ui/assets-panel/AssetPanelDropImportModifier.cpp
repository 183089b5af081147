/*
 * Watches a view's events through an event filter and turns file drags into an outline, a signal
 * and a call of the drop action. Drag events end in the filter, while resizes and added children
 * only refit the outline and go on to the view. The targeted state drives both the outline's
 * painting and targetedChanged(), and changes only in setTargeted().
 */
#include "Quorvel/editor/ui/assets-panel/AssetPanelDropImportModifier.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SystemColors.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace quorvel {

// The dashed outline over the whole view; it never takes a click or a drag.
class AssetPanelDropImportModifier::Highlight : public QWidget {
public:
    Highlight(AssetPanelDropImportModifier &modifier, QWidget *content) : QWidget(content), m_modifier(modifier)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(content->rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!(m_modifier.m_isEnabled && m_modifier.m_isTargeted))
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int width = 2;
        QPen pen(SystemColors::withOpacity(SystemColors::accent(), highlightOpacity), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // 6 / 2 and 4 / 2 give the pattern 3, 2, which draws dashes of 6 and gaps of 4.
        pen.setDashPattern({6.0 / width, 4.0 / width}); // in units of the line's width
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Stroked inside the inset outline: its centre line half the width further in.
        const double in = highlightInset + width / 2.0;
        // With a width of 2 the path lies 4 + 1 = 5 inside the edge with a radius of 8 - 1 = 7.
        const double radius = highlightCornerRadius - width / 2.0;
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), radius));
    }

private:
    AssetPanelDropImportModifier &m_modifier;
};

AssetPanelDropImportModifier::AssetPanelDropImportModifier(QWidget *content, bool isEnabled,
                                                           std::function<void(const QMimeData &)> onDropProviders)
    : QObject(content), m_content(content), m_isEnabled(isEnabled), m_onDropProviders(std::move(onDropProviders))
{
    content->setAcceptDrops(true);
    m_highlight = new Highlight(*this, content);
    // Installed only after m_highlight is set: creating the highlight raises ChildAdded on the
    // view, and the filter uses the pointer for that event.
    content->installEventFilter(this);
}

AssetPanelDropImportModifier::~AssetPanelDropImportModifier()
{
    if (m_content)
        m_content->removeEventFilter(this);
}

bool AssetPanelDropImportModifier::offersFileURLs(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    // One local file is enough, so a mixed drag passes and the action receives its other URLs too.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

void AssetPanelDropImportModifier::setEnabled(bool enabled)
{
    if (m_isEnabled == enabled)
        return;
    m_isEnabled = enabled;
    // Disabling during a hover ends it at once, and listeners of targetedChanged() already find
    // isEnabled() false.
    if (!enabled)
        setTargeted(false);
    m_highlight->update();
}

void AssetPanelDropImportModifier::setTargeted(bool targeted)
{
    if (m_isTargeted == targeted)
        return;
    m_isTargeted = targeted;
    m_highlight->update();
    emit targetedChanged(targeted);
}

bool AssetPanelDropImportModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
    // A child added later is stacked above the outline, so the outline is raised again.
    case QEvent::ChildAdded:
        m_highlight->setGeometry(m_content->rect());
        m_highlight->raise();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const bool acceptable = m_isEnabled && offersFileURLs(drag->mimeData());
        if (acceptable)
            drag->acceptProposedAction();
        else
            drag->ignore();
        setTargeted(acceptable);
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // A drop brings no DragLeave, so the hover has to be ended here, before the action runs.
        setTargeted(false);
        if (!m_isEnabled || !offersFileURLs(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        // Accepted before any file is looked at; the import reads the URLs afterwards.
        drop->acceptProposedAction();
        if (m_onDropProviders)
            m_onDropProviders(*drop->mimeData());
        return true;
    }
    default:
        return false;
    }
}

} // namespace quorvel
