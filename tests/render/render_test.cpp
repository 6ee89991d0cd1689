// The renderer draws each element kind where its values put it: fixture
// gauges built as modules, loaded by the host, drawn, and read pixel by pixel.
#include "tests/render/fixtures/rx_pictures.h"
#include "tests/render/render_util.h"

#include "host/draw/fonts.h"

#include <cmath>

namespace {

using rxtest::Rig;
using rxtest::rgb;

struct NeedleCase {
    double   value;
    int      x, y;       // a pixel the needle must cover
    const char* where;
};

TEST(RenderNeedle, TipLiesOverTheCalibrationPointOfTheValue)
{
    // The picture is a white bar pointing right with its pivot pixel (4, 4)
    // on (50, 50); calibration points lie 30 pixels away.
    const NeedleCase cases[] = {
        {0.0,   80, 50, "3 o'clock point of value 0"},
        {100.0, 50, 80, "6 o'clock point of value 100"},
        {200.0, 20, 50, "9 o'clock point of value 200"},
        {50.0,  71, 71, "half way between 3 and 6 o'clock"},
        {900.0, 20, 50, "beyond the table: held at the last point"},
    };
    for (const NeedleCase& c : cases) {
        Rig rig;
        rig.place("rx_needle");
        panel::set_var(rig.host, rx::kNeedleToken, c.value);
        const panel::Canvas& out = rig.show("rx_needle");
        EXPECT_EQ(rgb(out, c.x, c.y), rx::kWhite) << c.where;
        EXPECT_EQ(rgb(out, 50, 50), rx::kWhite) << "pivot, " << c.where;
        // Opposite the point, 20 pixels out, is ground.
        EXPECT_EQ(rgb(out, 100 - c.x, 100 - c.y), rx::kGround) << "opposite side, " << c.where;
    }
}

TEST(RenderNeedle, PivotPixelOfThePictureSitsOnThePosition)
{
    Rig rig;
    rig.place("rx_needle");
    const panel::Canvas& out = rig.show("rx_needle");   // value 0: pointing right, not turned
    // Picture columns 0..40 with the pivot at column 4: x 46..86 on the gauge.
    EXPECT_EQ(rgb(out, 45, 50), rx::kGround);
    EXPECT_EQ(rgb(out, 46, 50), rx::kWhite);
    EXPECT_EQ(rgb(out, 86, 50), rx::kWhite);
    EXPECT_EQ(rgb(out, 87, 50), rx::kGround);
    // Picture rows 2..6 with the pivot at row 4: y 48..52.
    EXPECT_EQ(rgb(out, 70, 47), rx::kGround);
    EXPECT_EQ(rgb(out, 70, 48), rx::kWhite);
    EXPECT_EQ(rgb(out, 70, 52), rx::kWhite);
    EXPECT_EQ(rgb(out, 70, 53), rx::kGround);
}

TEST(RenderIcon, ShowsThePictureOfItsValue)
{
    const struct { double value; uint32_t colour; } cases[] = {
        {0.0, rx::kRed}, {1.0, rx::kGreen}, {1.9, rx::kGreen}, {7.0, rx::kGreen}, {-3.0, rx::kRed},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.place("rx_icon");
        panel::set_var(rig.host, rx::kIconToken, c.value);
        const panel::Canvas& out = rig.show("rx_icon");
        EXPECT_EQ(rgb(out, 10, 10), c.colour) << "value " << c.value;
        EXPECT_EQ(rgb(out, 29, 29), c.colour) << "value " << c.value;
        EXPECT_EQ(rgb(out, 30, 30), rx::kGround) << "value " << c.value;
    }
}

TEST(RenderSlider, MovesByValueTimesScale)
{
    Rig rig;
    rig.place("rx_slider");
    panel::set_var(rig.host, rx::kSliderXToken, 10.0);   // x scale 2: 20 pixels right
    panel::set_var(rig.host, rx::kSliderYToken, 5.0);    // y scale -1: 5 pixels up
    const panel::Canvas& out = rig.show("rx_slider");
    EXPECT_EQ(rgb(out, 30, 5), rx::kYellow);
    EXPECT_EQ(rgb(out, 39, 14), rx::kYellow);
    EXPECT_EQ(rgb(out, 29, 5), rx::kGround);
    EXPECT_EQ(rgb(out, 40, 14), rx::kGround);
    EXPECT_EQ(rgb(out, 15, 15), rx::kGround);   // where it stood unmoved

    // A value that is not a number leaves the picture unmoved.
    panel::set_var(rig.host, rx::kSliderXToken, std::nan(""));
    panel::set_var(rig.host, rx::kSliderYToken, 0.0);
    rig.show("rx_slider");
    EXPECT_EQ(rgb(out, 10, 10), rx::kYellow);
    EXPECT_EQ(rig.log.str(), "");
}

TEST(RenderMovingImage, StripRowOfTheValueShowsAtTheWindowTop)
{
    // Window 20 x 10 at (40, 40); its columns 14..19 are see-through.
    Rig rig;
    rig.place("rx_drum");
    panel::set_var(rig.host, rx::kDrumXToken, 5.0);    // x at its low end: strip column 0 at the left
    panel::set_var(rig.host, rx::kDrumYToken, 30.0);   // band 3 fills the window
    const panel::Canvas& out = rig.show("rx_drum");
    EXPECT_EQ(rgb(out, 44, 40), rx::strip_colour(3));
    EXPECT_EQ(rgb(out, 50, 49), rx::strip_colour(3));
    EXPECT_EQ(rgb(out, 40, 45), rx::kWhite);           // the strip's white edge columns
    EXPECT_EQ(rgb(out, 41, 45), rx::kWhite);
    EXPECT_EQ(rgb(out, 44, 39), rx::kGround);          // nothing above the window
    EXPECT_EQ(rgb(out, 44, 50), rx::kGround);          // nor below it
    EXPECT_EQ(rgb(out, 55, 45), rx::kGround);          // nor where the window is see-through

    // Half way between two bands, two rows up: x 7 shifts the strip two
    // columns left, so the white edge has gone.
    panel::set_var(rig.host, rx::kDrumXToken, 7.0);
    panel::set_var(rig.host, rx::kDrumYToken, 35.0);
    rig.show("rx_drum");
    EXPECT_EQ(rgb(out, 44, 40), rx::strip_colour(3));
    EXPECT_EQ(rgb(out, 44, 44), rx::strip_colour(3));
    EXPECT_EQ(rgb(out, 44, 45), rx::strip_colour(4));
    EXPECT_EQ(rgb(out, 40, 45), rx::strip_colour(4));

    // Beyond its range the value is held at the end: the last band.
    panel::set_var(rig.host, rx::kDrumYToken, 500.0);
    rig.show("rx_drum");
    EXPECT_EQ(rgb(out, 44, 45), rx::strip_colour(9));
}

TEST(RenderSprite, TextureTurnsAnticlockwiseAndIsSeenOnlyThroughItsWindow)
{
    // Texture 80 x 80 at scale 2: 40 x 40 over the window at (30, 30), red
    // on the left, blue on the right; the window is a disc of radius 19
    // about (50, 50).
    const struct { double spin, shift; int x, y; uint32_t colour; const char* what; } cases[] = {
        {0,   0,  38, 50, rx::kRed,    "left half"},
        {0,   0,  62, 50, rx::kBlue,   "right half"},
        {0,   0,  32, 32, rx::kGround, "window corner: see-through"},
        {0,   0,  25, 50, rx::kGround, "left of the window"},
        {90,  0,  50, 62, rx::kRed,    "a quarter turn anticlockwise puts the left half at the bottom"},
        {90,  0,  50, 38, rx::kBlue,   "and the right half at the top"},
        {180, 0,  38, 50, rx::kBlue,   "half a turn"},
        {0,   10, 35, 50, rx::kGround, "shifted right: nothing left of the texture"},
        {0,   10, 55, 50, rx::kRed,    "shifted right: red band moved"},
        {0,   10, 66, 50, rx::kBlue,   "shifted right: blue band moved"},
        {0,   10, 72, 50, rx::kGround, "the texture beyond the window stays unseen"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.place("rx_sprite");
        panel::set_var(rig.host, rx::kSpinToken, c.spin);
        panel::set_var(rig.host, rx::kShiftToken, c.shift);
        const panel::Canvas& out = rig.show("rx_sprite");
        EXPECT_EQ(rgb(out, c.x, c.y), c.colour) << c.what;
    }
}

TEST(RenderSprite, UnusableTextureScaleDrawsNothingAndIsReportedOnce)
{
    Rig rig;
    HostGauge* gauge = rig.place("rx_sprite");
    ASSERT_NE(gauge, nullptr);
    auto* sprite = reinterpret_cast<Sprite*>(gauge->elements.at(1)->element);
    ASSERT_EQ(sprite->header.kind, static_cast<uint32_t>(ELEMENT_SPRITE));
    const float kept = sprite->texture_scale[0];
    sprite->texture_scale[0] = 0.0f;
    rig.show("rx_sprite");
    rig.show("rx_sprite");
    sprite->texture_scale[0] = kept;
    EXPECT_EQ(rgb(rig.canvas, 38, 50), rx::kGround);
    const std::string log = rig.log.str();
    EXPECT_NE(log.find("rx_sprite \"rx_sprite\": sprite 2 has texture scale (0, 2)"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "reported once: " << log;
    // The renderer draws on normally afterwards.
    rig.show("rx_sprite");
    EXPECT_EQ(rgb(rig.canvas, 38, 50), rx::kRed);
}

TEST(RenderString, TextFillsItsBoxInItsColours)
{
    Rig rig;
    rig.place("rx_string");
    panel::set_var(rig.host, rx::kTextToken, 8888.0);   // every segment lit: the ink fills each digit's cell
    const panel::Canvas& out = rig.show("rx_string");
    // Box 80 x 30 at (10, 30): blue ground, red text.
    EXPECT_EQ(rgb(out, 10, 30), rx::kBlue);
    EXPECT_EQ(rgb(out, 89, 59), rx::kBlue);
    EXPECT_EQ(rgb(out, 9, 30), rx::kGround);
    EXPECT_EQ(rgb(out, 90, 59), rx::kGround);
    int left = 100, right = -1, top = 100, bottom = -1, outside = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint32_t p = rgb(out, x, y);
            const bool reddish = ((p >> 16) & 0xFF) > 0x80 && (p & 0xFF) < 0x80;
            if (!reddish) continue;
            if (x < 10 || x >= 90 || y < 30 || y >= 60) ++outside;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_EQ(outside, 0);
    // Fitted: the four digits span most of the box's width and height.
    EXPECT_GT(right - left, 55) << left << ".." << right;
    EXPECT_GT(bottom - top, 17) << top << ".." << bottom;
    // Centred.
    EXPECT_LE(std::abs((left + right) - (10 + 89)), 6);
    EXPECT_LE(std::abs((top + bottom) - (30 + 59)), 6);
}

TEST(RenderFonts, NamedFacesAndTheirSubstitutes)
{
    EXPECT_EQ(panel::resolve_font("Quartz", 400).family, "DSEG7 Classic");
    EXPECT_EQ(panel::resolve_font("MS Serif", 400).family, "DejaVu Serif");
    EXPECT_EQ(panel::resolve_font("ms serif", 700).family, "DejaVu Serif");
    const panel::FontChoice installed = panel::resolve_font("DejaVu Serif", 400);
    EXPECT_EQ(installed.family, "DejaVu Serif");
    EXPECT_FALSE(installed.substituted);
    const panel::FontChoice unknown = panel::resolve_font("No Such Face 12", 400);
    EXPECT_EQ(unknown.family, "DejaVu Sans");
    EXPECT_TRUE(unknown.fallback);
    const panel::FontChoice empty = panel::resolve_font("", 400);
    EXPECT_EQ(empty.family, "DejaVu Sans");
}

TEST(RenderTree, HiddenSubtreeBlackAndMissingPictures)
{
    Rig rig;
    rig.place("rx_layers");
    const panel::Canvas& out = rig.show("rx_layers");
    // The hidden block and its child are not drawn; the shown one is.
    EXPECT_NE(rgb(out, 10, 45), rx::kGreen);
    EXPECT_NE(rgb(out, 40, 45), rx::kGreen);
    EXPECT_EQ(rgb(out, 70, 45), rx::kGreen);
    // Pure black in the (8-bit, quantised) background is see-through, and
    // only there: the near-black patch beside it stays opaque.
    for (int y = 5; y < 25; ++y) {
        for (int x = 5; x < 25; ++x) ASSERT_EQ(rxtest::pixel(out, x, y) >> 24, 0u) << x << "," << y;
        for (int x = 30; x < 50; ++x) {
            const uint32_t p = rxtest::pixel(out, x, y);
            ASSERT_EQ(p >> 24, 0xFFu) << x << "," << y;
            ASSERT_LE((p >> 16) & 0xFF, 0x10u) << x << "," << y;
        }
    }
    EXPECT_EQ(rxtest::pixel(out, 4, 4) >> 24, 0xFFu);
    EXPECT_EQ(rxtest::pixel(out, 25, 25) >> 24, 0xFFu);
    // The missing picture is drawn as nothing, and reported once.
    const uint32_t under_missing = rgb(out, 10, 75);
    EXPECT_NE(under_missing, rx::kGreen);
    rig.show("rx_layers");
    EXPECT_EQ(rig.log.str(), "render: rx_layers \"rx_layers\": picture 0x777 is missing; drawn as nothing\n");
}

TEST(RenderTree, HiddenBitClearedShowsTheSubtreeAgain)
{
    Rig rig;
    HostGauge* gauge = rig.place("rx_layers");
    ASSERT_NE(gauge, nullptr);
    ElementHeader* block = gauge->elements.at(1)->element;
    ASSERT_NE(block->image_flags & IMAGE_FLAG_HIDDEN, 0u);
    block->image_flags &= ~IMAGE_FLAG_HIDDEN;
    const panel::Canvas& out = rig.show("rx_layers");
    block->image_flags |= IMAGE_FLAG_HIDDEN;
    EXPECT_EQ(rgb(out, 10, 45), rx::kGreen);
    EXPECT_EQ(rgb(out, 40, 45), rx::kGreen);
}

TEST(RenderTree, GaugeThatHasNotPlottedIsNotDrawn)
{
    Rig rig;
    HostGauge* gauge = rig.place("rx_icon");
    ASSERT_NE(gauge, nullptr);
    ASSERT_FALSE(gauge->plotted);   // no cycle has run
    panel::render_gauge(rig.renderer, *gauge, rig.canvas);
    ASSERT_EQ(rig.canvas.width, 100);
    for (uint32_t p : rig.canvas.argb) ASSERT_EQ(p, 0u);
}

TEST(RenderTree, PictureOfTheWrongSizeIsDrawnAsNothing)
{
    Rig rig;
    rig.place("rx_icon");
    panel::set_var(rig.host, rx::kIconToken, 1.0);
    panel::Module* module = panel::find_module(rig.host, "rx_icon");
    ASSERT_NE(module, nullptr);
    for (panel::Picture& p : module->pictures)
        if (p.id == rx::kIconOn) p.argb.resize(5);   // damaged after loading
    const panel::Canvas& out = rig.show("rx_icon");
    rig.show("rx_icon");
    EXPECT_EQ(rgb(out, 15, 15), rx::kGround);
    EXPECT_EQ(rgb(out, 50, 50), rx::kGround);
    EXPECT_EQ(rig.log.str(),
              "render: rx_icon \"rx_icon\": picture 0x121 has the wrong size (20 x 20, 5 pixels); drawn as nothing\n");
}

}  // namespace

namespace {

int count_colour(const panel::Canvas& out, uint32_t colour)
{
    int n = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) n += rgb(out, x, y) == colour ? 1 : 0;
    return n;
}

TEST(RenderElementImages, RedrawnWhenTheirValuesChange)
{
    Rig rig;
    rig.place("rx_needle");
    const panel::Canvas& out = rig.show("rx_needle");
    EXPECT_EQ(rgb(out, 80, 50), rx::kWhite);
    panel::set_var(rig.host, rx::kNeedleToken, 100.0);
    rig.show("rx_needle");
    EXPECT_EQ(rgb(out, 80, 50), rx::kGround);
    EXPECT_EQ(rgb(out, 50, 80), rx::kWhite);

    Rig text;
    text.place("rx_string");
    panel::set_var(text.host, rx::kTextToken, 1111.0);
    const int ones = count_colour(text.show("rx_string"), rx::kRed);
    panel::set_var(text.host, rx::kTextToken, 8888.0);
    const int eights = count_colour(text.show("rx_string"), rx::kRed);
    EXPECT_GT(eights, 2 * ones);
}

TEST(RenderElementImages, DrawTheSameAsDrawingEveryElementAfresh)
{
    const char* modules[] = {"rx_needle", "rx_drum", "rx_sprite", "rx_string"};
    for (const char* module : modules) {
        Rig rig;
        rig.place(module);
        const double values[][2] = {{rx::kNeedleToken, 37}, {rx::kDrumYToken, 33.5}, {rx::kSpinToken, 21},
                                    {rx::kShiftToken, 3.25}, {rx::kTextToken, 4711}};
        for (const auto& v : values) panel::set_var(rig.host, static_cast<int32_t>(v[0]), v[1]);
        const panel::Canvas cached = rig.show(module);
        rig.renderer.cache_elements = false;
        const panel::Canvas& direct = rig.show(module);
        ASSERT_EQ(cached.argb.size(), direct.argb.size());
        int worst = 0;
        for (size_t i = 0; i < cached.argb.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>((cached.argb[i] >> shift) & 0xFF) -
                                                 static_cast<int>((direct.argb[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, 2) << module;
    }
}

}  // namespace
