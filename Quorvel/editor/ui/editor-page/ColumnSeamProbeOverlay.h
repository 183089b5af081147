#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

// A diagnostic overlay over the portrait layout's seam between the left pane and the canvas
// column. It draws two translucent probe bands and the seam line, logs the column geometry when
// it changes in whole points, and, while shown, logs pointer moves into another region around the
// seam and every mouse press with where it landed. It never takes an event: the application-wide
// filter it installs only watches and lets everything through, and the widget is transparent to
// the mouse.
class ColumnSeamProbeOverlay : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        double totalWidth = 0;
        double totalHeight = 0;
        double leftPanelWidth = 0;
        double canvasWidth = 0;
        double seamProbeWidth = 0;
    };

    explicit ColumnSeamProbeOverlay(QWidget *parent = nullptr);
    ~ColumnSeamProbeOverlay() override;

    // Stores the geometry and logs the "probe-update" line when its rounded values changed.
    void updateGeometry(const Geometry &geometry);
    const Geometry &probeGeometry() const { return m_geometry; }

    // "outside", "leftInterior", "leftTrailingProbe", "canvasLeadingProbe" or "canvasInterior".
    QString region(double x) const;
    static QString geometryKey(const Geometry &geometry);
    QString geometryLine() const;
    QString moveLine(double x) const;
    QString clickLine(const QString &type, double x) const;

    bool isWatching() const { return m_watching; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startWatching();
    void stopWatching();
    std::optional<double> localX(QObject *watched, const QPointF &globalPosition) const;

    Geometry m_geometry;
    std::optional<QString> m_lastRegion;
    bool m_watching = false;
    // A mouse event reaches the filter again for every parent it propagates to; it is seen once.
    quint64 m_lastTimestamp = 0;
    int m_lastType = 0;
    QPointF m_lastGlobal;
};

} // namespace quorvel
