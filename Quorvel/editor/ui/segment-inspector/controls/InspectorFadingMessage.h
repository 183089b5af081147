#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QLabel>

#include <optional>

namespace quorvel {

// A short confirmation beside a button ("Applied"): it fades in when a message is shown and fades
// out when it is cleared, over 0.15 s each with an ease-in-out, and takes no room once gone.
class InspectorFadingMessage : public QLabel {
    Q_OBJECT
public:
    static constexpr double fadeSeconds = 0.15;

    explicit InspectorFadingMessage(QWidget *parent = nullptr);

    // The message to show, or none to fade the shown one out.
    void showMessage(const std::optional<QString> &message);
    // How much of the text is drawn: 0 gone, 1 fully there.
    double opacity() const { return m_presence.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Hides the label once it has faded out; true while the fade still runs.
    bool settle();

    AnimatedValue m_presence;
    FrameTicker *m_frames;
};

} // namespace quorvel
