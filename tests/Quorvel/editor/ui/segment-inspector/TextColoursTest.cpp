/*
 * Checks the palette colour of individual inspector texts, and of one divider line, under a dark
 * application palette. The fixture swaps the palette before a view is opened and puts the old one
 * back afterwards. One test opens a cropped video and a title, then walks a table that pairs a
 * widget with the palette role to read and the colour expected there.
 */
#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionToolsSection.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorLinkText.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TextStyleSections.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransitionSection.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QPushButton>

namespace quorvel::testing {
namespace {

// The inspector in the application's dark appearance draws its texts in the platform's named
// label colours: values in the primary colour, labels, captions and read-only values in the
// secondary one, warnings in the system red.
class TextColoursTest : public SectionStoreFixture {
protected:
    void SetUp() override
    {
        SectionStoreFixture::SetUp();
        // Saved before the replacement below; the application palette is shared by the whole
        // process, so later tests would otherwise inherit the dark one.
        m_palette = QApplication::palette();
        QApplication::setPalette(Theme::darkPalette(QColor::fromRgbF(0.10f, 0.11f, 0.13f)));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, with the palette first and the base fixture last.
        QApplication::setPalette(m_palette);
        SectionStoreFixture::TearDown();
    }
    QPalette m_palette;
};

TEST_F(TextColoursTest, EachTextTakesTheLabelColourOfItsRole)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 4);
    edit(clip.id, [](SegmentModel &s) { s.cropRect = SegmentCropRect{0.1, 0.1, 0.9, 0.9}; });
    // The clip variable is a copy from before the crop edit, so the segment is read from the store
    // again.
    auto video = open(stored(clip.id));
    auto title = open(stored(segmentOf(AssetModelType::text, 2).id));
    struct Case {
        const char *name;
        std::function<QWidget *()> text;
        QPalette::ColorRole role;
        QColor colour;
    };
    const auto textStyle = [&](TextStyleSection::Kind kind) {
        for (TextStyleSection *section : title->findChildren<TextStyleSection *>())
            if (section->kind() == kind)
                return section;
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<TextStyleSection *>(nullptr);
    };
    const Case cases[] = {
        {"a crop readout's value", [&] { return video->findChild<CropSection *>()->readouts().value(0); },
         QPalette::WindowText, SystemColors::primaryText()},
        {"the linked asset's name", [&] { return video->findChild<MediaSection *>()->assetNameButton(); },
         QPalette::WindowText, SystemColors::primaryText()},
        {"the track's name", [&] { return video->findChild<MediaSection *>()->trackLabel(); }, QPalette::WindowText,
         SystemColors::secondaryText()},
        {"a colour row's hex badge", [&] { return textStyle(TextStyleSection::Kind::font)->colorBadge(); },
         QPalette::WindowText, SystemColors::secondaryText()},
        {"the pad scale note", [&] { return textStyle(TextStyleSection::Kind::background)->padScaleNote(); },
         QPalette::WindowText, SystemColors::secondaryText()},
        {"the inactive transition note", [&] { return video->findChild<TransitionSection *>()->note(); },
         QPalette::WindowText, SystemColors::red()},
        {"a line between the caption tools",
         [&]() -> QWidget * {
             // The divider is recognised by its size of 1 by 14. It is a filled area, so its
             // colour sits in the Window role, not in WindowText.
             for (QWidget *child : video->findChild<CaptionToolsSection *>()->findChildren<QWidget *>())
                 if (child->size() == QSize(1, 14))
                     return child;
             return nullptr;
         },
         QPalette::Window, SystemColors::withOpacity(SystemColors::secondaryText(), 0.35)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *text = c.text();
        ASSERT_NE(text, nullptr);
        // Reading the Active group keeps the result independent of which of the two open windows
        // has the focus.
        EXPECT_EQ(text->palette().color(QPalette::Active, c.role), c.colour);
    }
}

} // namespace
} // namespace quorvel::testing
