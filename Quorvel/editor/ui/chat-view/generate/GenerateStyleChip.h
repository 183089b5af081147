#pragma once

// A selectable chip for one style option of a generation tool: its name on a rounded fill, the
// accent look while selected, a tint and a slight growth under the pointer, and drawn faded and
// unclickable while disabled.

#include "Quorvel/editor/services/generate/GenerateRecords.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

namespace quorvel {

class GenerateStyleChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double hoverScale = 1.02;
    static constexpr double disabledOpacity = 0.6;
    static constexpr int hoverAnimationMilliseconds = 150;

    GenerateStyleChip(GenerateStyleOption option, bool isSelected, bool isDisabled, std::function<void()> onTap,
                      QWidget *parent = nullptr);

    const GenerateStyleOption &option() const { return m_option; }
    bool isSelected() const { return m_isSelected; }
    bool isDisabled() const { return m_isDisabled; }
    bool isHovered() const { return m_isHovered; }

    // The look as the state says (the hover's end point; the animation runs towards it).
    struct Look {
        QColor fill;
        QColor stroke;
        double strokeWidth = 1;
        QColor text;
        double scale = 1;
        double opacity = 1;
    };
    static Look look(bool isSelected, bool isDisabled, bool isHovered);
    Look currentLook() const { return look(m_isSelected, m_isDisabled, m_isHovered); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    GenerateStyleOption m_option;
    bool m_isSelected;
    bool m_isDisabled;
    std::function<void()> m_onTap;
    bool m_isHovered = false;
    double m_hoverProgress = 0; // 0 not hovered … 1 hovered, animated
    QVariantAnimation m_hoverAnimation;
};

} // namespace quorvel
