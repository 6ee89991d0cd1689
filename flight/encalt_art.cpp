// Artwork of the encoding altimeter.  The dial's graduations sit at the
// directions the needle's calibration gives; each drum strip carries its
// rows where the drum arithmetic puts the window for that digit, so the
// digit a drum names lies on the reading line that index marks show.
#include "flight/encalt.h"
#include "artwork/art.h"
#include "artwork/draw.h"

#include <string>

namespace {

const art::Point kCentre = art::to_point(encalt::kNeedleCentre);

constexpr uint32_t kFace      = 0x14224A;  // dark blue
constexpr uint32_t kDrumGround = 0x181818;  // drums and their window: white digits on near-black
constexpr uint32_t kDigit     = 0xF0F0F0;

// Radii on the dial, pixels from the centre.
constexpr double kFaceRadius   = 147.0;
constexpr double kTickOuter    = 144.0;
constexpr double kMajorInner   = 124.0;
constexpr double kMinorInner   = 134.0;
constexpr double kNumberRadius = 111.0;

double direction(double feet)
{
    return art::table_direction(encalt::kNeedleCentre, encalt::kNeedleTable, feet);
}

// The drum window: one white-edged opening, narrow on the left around the
// two narrow drums and taller on the right around the hundreds drum.
void drum_window(cairo_t* cr)
{
    const encalt::Drum& tens = encalt::kTenThousands;
    const encalt::Drum& thousands = encalt::kThousands;
    const encalt::Drum& hundreds = encalt::kHundreds;
    const double left = tens.position.x, top = tens.position.y;
    const double narrow_h = tens.window_size.height;
    const double right = hundreds.position.x + hundreds.window_size.width;
    for (double edge : {3.0, 1.5}) {
        const uint32_t colour = edge > 2.0 ? art::kWhite : kDrumGround;
        art::rect(cr, left - edge, top - edge, right - left + 2 * edge, narrow_h + 2 * edge, colour);
        art::rect(cr, hundreds.position.x - edge, hundreds.position.y - edge,
                  hundreds.window_size.width + 2 * edge, hundreds.window_size.height + 2 * edge, colour);
    }
    // A grey line between the two narrow drums.
    art::rect(cr, thousands.position.x - 0.5, top, 1.0, narrow_h, 0x808080);
}

// The reading line: the height on the dial at which every drum shows the
// digit it reads, the middle of the two narrow drums' windows.  The hundreds
// window is taller and reaches higher; its strip carries its rows so that
// the row it reads also lies on this line, and index marks on the dial beside
// the window point at it.  In the tall window the neighbouring rows show in
// part, and while the drum rolls two rows share it: the index tells which
// hundred the needle is in.
const double kReadingLine = encalt::kThousands.position.y + encalt::kThousands.window_size.height / 2.0;

// The centre, on its strip, of the row a drum's window shows on the reading
// line when the drum function gives `row` for it.
double row_centre(const encalt::Drum& drum, int32_t row)
{
    return row + (kReadingLine - drum.position.y);
}

// The index marks: a white wedge each side of the drum window, at the
// reading line, pointing in.
void reading_index(cairo_t* cr)
{
    const double left = encalt::kTenThousands.position.x - 3.0;
    const double right = encalt::kHundreds.position.x + encalt::kHundreds.window_size.width + 3.0;
    const double y = kReadingLine, half = 5.0, depth = 9.0;
    art::polygon(cr, {{left - depth, y - half}, {left, y}, {left - depth, y + half}}, art::kWhite);
    art::polygon(cr, {{right + depth, y - half}, {right, y}, {right + depth, y + half}}, art::kWhite);
}

void draw_dial(cairo_t* cr, int /*w*/, int /*h*/)
{
    art::bezel(cr, kCentre, 153.0, 7.0, 0xA0A0A8, 0x383840);
    art::disc(cr, kCentre, kFaceRadius, kFace);

    // Graduations every 20 feet; every hundred longer and numbered.
    for (int feet = 0; feet < 1000; feet += 20) {
        const bool major = feet % 100 == 0;
        art::tick(cr, kCentre, direction(feet), major ? kMajorInner : kMinorInner, kTickOuter,
                  major ? 3.0 : 1.5, art::kWhite);
    }
    const art::Font numbers = {art::kSans, 24.0, 700};
    for (int digit = 0; digit <= 9; ++digit) {
        const std::string text = std::to_string(digit);
        art::numeral(cr, kCentre, direction(100.0 * digit), kNumberRadius, text.c_str(), numbers,
                     art::kWhite);
    }

    drum_window(cr);
    reading_index(cr);

    const art::Font lettering = {art::kSans, 13.0, 700};
    art::text_centred(cr, kCentre.x, kCentre.y + 26.0, "ALT", lettering, art::kWhite);

    // Pressure windows with their units above them.
    const art::Font units = {art::kSans, 11.0, 700};
    for (PixPoint at : {encalt::kMillibarPosition, encalt::kInchPosition}) {
        art::rect(cr, at.x - 2.0, at.y - 2.0, encalt::kTextBox.width + 4.0, encalt::kTextBox.height + 4.0,
                  0xC8C8C8);
        art::rect(cr, at.x, at.y, encalt::kTextBox.width, encalt::kTextBox.height, art::kOpaqueBlack);
    }
    art::text_centred(cr, encalt::kMillibarPosition.x + encalt::kTextBox.width / 2.0,
                      encalt::kMillibarPosition.y - 10.0, "MB", units, art::kWhite);
    art::text_centred(cr, encalt::kInchPosition.x + encalt::kTextBox.width / 2.0,
                      encalt::kInchPosition.y - 10.0, "HG", units, art::kWhite);

    // The pressure knob at the lower right corner, split into its halves.
    const PixBox lower = encalt::kKnobLower;
    const PixBox raise = encalt::kKnobRaise;
    const art::Point knob = {(lower.x + raise.x + raise.width) / 2.0, lower.y + lower.height / 2.0};
    art::disc(cr, knob, 24.0, 0x2A2A2A);
    for (int k = 0; k < 36; ++k)
        art::tick(cr, knob, k * 10.0, 19.5, 24.0, 1.6, art::kGrey);
    art::disc(cr, knob, 17.0, 0x4A4A4A);
    const art::Font signs = {art::kSans, 16.0, 700};
    art::text_centred(cr, knob.x - 8.0, knob.y, "-", signs, art::kWhite);
    art::text_centred(cr, knob.x + 8.0, knob.y, "+", signs, art::kWhite);
}

void draw_needle(cairo_t* cr, int w, int /*h*/)
{
    art::NeedleStyle style;
    style.pivot      = art::to_point(encalt::kNeedlePivot);
    style.tip_x      = w - 0.5;
    style.tail_x     = 0.5;
    style.width      = 4.0;
    style.tip_width  = 1.0;
    style.hub_radius = 5.0;
    style.shape      = art::NeedleShape::Lance;
    style.colour     = art::kOrange;
    style.hub_colour = 0x303030;
    art::needle(cr, style);
}

// A rolling strip on the drum ground: from the top 1 (cut), 0, 9 ... 1, 0,
// 9 (cut), each digit followed by `suffix`, one row per pitch.  The lower 0
// is the row the window shows at altitude 0 (`zero_row`, the drum function's
// value there); the others follow from it.
void rolling_strip(cairo_t* cr, int w, int h, const encalt::Drum& drum, int32_t zero_row,
                   const char* suffix, double x, double size)
{
    art::rect(cr, 0, 0, w, h, kDrumGround);
    std::vector<std::string> rows;
    for (int digit : {1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9}) rows.push_back(std::to_string(digit) + suffix);
    const double first = row_centre(drum, zero_row) - 11.0 * drum.pitch;
    art::digit_strip(cr, x, first, drum.pitch, rows, {art::kSans, size, 700}, kDigit);
}

// Hundreds strip: 100 (cut), 000, 900 ... 100, 000, 900 (cut).  The drum
// sits at the start of its x range, so the strip's left edge is at the
// window's; the digits go in the middle of the window, which is a little
// wider than the strip.
void draw_hundreds(cairo_t* cr, int w, int h)
{
    const encalt::Drum& drum = encalt::kHundreds;
    rolling_strip(cr, w, h, drum, encalt::hundreds_row(0), "00", drum.window_size.width / 2.0, 21.0);
}

// Thousands strip: 1 (cut), 0, 9 ... 1, 0, 9 (cut).
void draw_thousands(cairo_t* cr, int w, int h)
{
    rolling_strip(cr, w, h, encalt::kThousands, encalt::thousands_row(0), "", w / 2.0, 24.0);
}

// Ten-thousands strip: 5, 4, 3, 2, 1, a hatched cell for a zero digit, and
// the minus cell for altitudes below -99 feet.
void draw_ten_thousands(cairo_t* cr, int w, int h)
{
    const encalt::Drum& drum = encalt::kTenThousands;
    art::rect(cr, 0, 0, w, h, kDrumGround);
    const art::Font digits = {art::kSans, 24.0, 700};
    for (int d = 1; d <= 5; ++d) {
        const std::string text = std::to_string(d);
        art::text_centred(cr, w / 2.0, row_centre(drum, encalt::ten_thousands_row(10000 * d)),
                          text.c_str(), digits, kDigit);
    }
    const int32_t zero = encalt::ten_thousands_row(0);
    const int32_t minus = encalt::ten_thousands_row(encalt::kAltitudeMin);
    art::hatched_cell(cr, 2.0, zero + 2.0, w - 4.0, minus - zero - 4.0, kDrumGround, 0xE0E0E0, 6.0);
    art::rect(cr, 4.0, row_centre(drum, minus) - 2.0, w - 8.0, 4.0, kDigit);
}

void draw_window(cairo_t* cr, int w, int h) { art::rect(cr, 0, 0, w, h, art::kOpaqueBlack); }

art::Picture strip(const encalt::Drum& drum, void (*draw)(cairo_t*, int, int))
{
    return {drum.strip, drum.strip_size.width, drum.strip_size.height, 8, draw};
}
art::Picture window(const encalt::Drum& drum)
{
    return {drum.strip + 3, drum.window_size.width, drum.window_size.height, 8, draw_window};
}

const std::vector<art::Picture> kPictures = {
    /* id                      w    h    depth  draw */
    {encalt::kDialImage,     311, 311,  8,     draw_dial},
    {encalt::kNeedleImage,   115,  11,  8,     draw_needle},
    strip(encalt::kHundreds, draw_hundreds),            window(encalt::kHundreds),
    strip(encalt::kThousands, draw_thousands),          window(encalt::kThousands),
    strip(encalt::kTenThousands, draw_ten_thousands),   window(encalt::kTenThousands),
};

}  // namespace

ART_MODULE({"encalt", kPictures});
