#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <utility>

namespace quorvel {

class EditorStore;

// A render harness: the view under test, framed at a fixed size and centred, over the store whose
// fields it reads. A render is recorded at the view's first paint and at the first paint after a
// write of a field the harness reads (or of one of its own inputs); the view repainting for
// anything else records nothing, so a recorder shows how many renders a change caused and what
// the harness saw each time. Each recording reads the store right after the paint it follows.
class StoreRenderHarness : public QWidget {
    Q_OBJECT
public:
    explicit StoreRenderHarness(EditorStore &store, QWidget *parent = nullptr);
    ~StoreRenderHarness() override;

    EditorStore &store() const { return *m_store; }
    QWidget *viewUnderTest() const { return m_view; }
    // The view under test as drawn now, at its own size.
    QImage grabView() const;

protected:
    // Puts `view` into the harness at `frame`, centred; the harness owns it.
    void mount(QWidget *view, QSize frame);
    // One of the harness's own inputs changed: the next paint records a render.
    void invalidate();
    // Whether a write of the store field `field` changes what the harness reads.
    virtual bool reads(const QString &field) const = 0;
    virtual void recordRender() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void storeWrote(const QString &field);
    void recordAfterPaint();

    QPointer<EditorStore> m_store;
    QPointer<QWidget> m_view;
    bool m_invalidated = true;
    bool m_recordQueued = false;
};

// A render harness shown as the only content of a real window of its own, for as long as the
// suite holds it.
template <typename RenderHarness>
class HostedRenderHarness {
public:
    template <typename... Arguments>
    explicit HostedRenderHarness(QSize windowSize, Arguments &&...arguments)
        : window(std::make_unique<QWidget>())
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        harness = new RenderHarness(std::forward<Arguments>(arguments)...);
        layout->addWidget(harness);
        window->resize(windowSize);
        window->show();
    }

    std::unique_ptr<QWidget> window;
    RenderHarness *harness = nullptr; // owned by the window
};

} // namespace quorvel
