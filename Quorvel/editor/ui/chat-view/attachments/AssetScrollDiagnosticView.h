#pragma once

// An invisible probe behind the attached-assets chip row: when it comes on screen, and whenever
// the number of attached assets changes, it writes to the log how the scroll area around the row
// is set up and sized. It never changes what it inspects.

#include <QWidget>

namespace quorvel {

class AssetScrollDiagnosticView : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialLayoutDelayMs = 150;

    // Made with the bar's values, which give no report of their own.
    AssetScrollDiagnosticView(qint64 assetCount, bool hoverPreviewsEnabled, QWidget *parent = nullptr);

    // The bar's values; a changed count queues one report.
    void update(qint64 assetCount, bool hoverPreviewsEnabled);
    qint64 assetCount() const { return m_assetCount; }

    // Writes the report for `reason` ("initialLayout", "assetCountChanged(<n>)").
    void logScrollDiagnostics(const QString &reason) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint64 m_assetCount = 0;
    bool m_hoverPreviewsEnabled = false;
};

} // namespace quorvel
