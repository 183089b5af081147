#pragma once

#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

// The inspectors' scrolling column: a leading-aligned stack with 16 points between rows, padded
// by 10 points and stretched to the full width.
class InspectorContainer : public QScrollArea {
    Q_OBJECT
public:
    explicit InspectorContainer(QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    void addRow(QWidget *row);

private:
    QVBoxLayout *m_column = nullptr;
};

} // namespace quorvel
