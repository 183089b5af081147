#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMimeData;
class QWidget;

namespace quorvel {

// Makes a view a drop target for files: a drag that offers at least one file URL is accepted
// while the modifier is enabled, a dashed accent outline 4 points inside the view's edge shows
// while it hovers, and a drop hands the data to the action after it has been accepted. Drags
// without a file URL (the panel's own tiles among them) are never accepted; with the modifier
// disabled nothing is accepted and no outline shows. Lives as a child of the view.
class AssetPanelDropImportModifier : public QObject {
    Q_OBJECT
public:
    static constexpr int highlightInset = 4;
    static constexpr int highlightCornerRadius = 8;
    static constexpr double highlightOpacity = 0.75;

    AssetPanelDropImportModifier(QWidget *content, bool isEnabled, std::function<void(const QMimeData &)> onDropProviders);
    ~AssetPanelDropImportModifier() override;

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    // Whether an acceptable drag hovers over the view now.
    bool isTargeted() const { return m_isTargeted; }
    static bool offersFileURLs(const QMimeData *mime);

signals:
    void targetedChanged(bool targeted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Highlight;

    void setTargeted(bool targeted);

    QPointer<QWidget> m_content;
    Highlight *m_highlight = nullptr;
    bool m_isEnabled = false;
    bool m_isTargeted = false;
    std::function<void(const QMimeData &)> m_onDropProviders;
};

} // namespace quorvel
