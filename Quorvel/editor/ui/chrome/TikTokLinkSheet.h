#pragma once

#include "shared/ui-kit/Binding.h"

#include <QWidget>

class QAbstractButton;

namespace quorvel {

// The toolbar's "TikTok Account" sheet: a title, a "Close" button and the notice that exporting
// a draft to TikTok is still to come. "Close" and Escape both end it by writing false to the
// presenter's flag.
class TikTokLinkSheet : public QWidget {
    Q_OBJECT
public:
    explicit TikTokLinkSheet(Binding<bool> isPresented, QWidget *parent = nullptr);

    QAbstractButton *closeButton() const { return m_closeButton; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void dismiss();

    Binding<bool> m_isPresented;
    QAbstractButton *m_closeButton;
};

} // namespace quorvel
