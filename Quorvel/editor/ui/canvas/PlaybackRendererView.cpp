#include "Quorvel/editor/ui/canvas/PlaybackRendererView.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/player/PlayerView.h"

namespace quorvel::canvas {

PlaybackRendererView::PlaybackRendererView(bool useSoftwareLayers, EditorStore &store,
                                           std::shared_ptr<MultisourcePlaybackController> controller,
                                           SoftwareView softwareView, QWidget *parent)
    : QWidget(parent), m_store(&store), m_controller(std::move(controller))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_picture = new PlayerView(m_controller->player(), this);
    // The surface is the player's only view: while it is off screen (the edit canvas shows its
    // own frames) the player composes no still, which a Play right after would decode again.
    m_controller->player()->setShowsFrames(isVisible());
    if (useSoftwareLayers && softwareView) {
        m_software = softwareView(this);
        if (m_software)
            m_software->raise();
    }
}

void PlaybackRendererView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_controller->player()->setShowsFrames(true);
    if (m_store)
        m_controller->attach(*m_store);
}

void PlaybackRendererView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_controller->player()->setShowsFrames(false);
    m_controller->leavePlaybackSurface();
}

void PlaybackRendererView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_picture->setGeometry(rect());
    if (m_software)
        m_software->setGeometry(rect());
}

} // namespace quorvel::canvas
