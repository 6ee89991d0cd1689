// The recorded flight over Keflavik played through the default panel with
// the real modules, after its first 20 seconds (the simulator's instruments
// settling after an in-air start), one line a cycle.  Every cycle each
// instrument is compared with what the simulator's instrument showed, and
// once a second of flight time the systems server's electrical state: the
// expected needle directions, drum positions, window texts and disc turns
// are worked out here from the recorded values and the gauges' own
// calibration (their data headers), never from what the host reports.
//
// Each instrument's worst difference over the flight, and where it was, is
// what the test judges, so a failure names the instrument and the time.
#include "engine/ff.h"
#include "engine/rpm.h"
#include "engine/temp.h"
#include "engine/trq.h"
#include "flight/airspeed.h"
#include "flight/encalt.h"
#include "flight/radiomag.h"
#include "flight/vs.h"
#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/script/feed_source.h"
#include "host/script/json_dump.h"
#include "runtime/host_vars.h"
#include "systems/backuphorizon.h"
#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <string>

namespace {

using tables::CalibrationPoint;

constexpr double kPi = 3.14159265358979323846;

double wrap360(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

// Smallest difference of two directions, degrees.
double angle_error(double a, double b) { return std::fabs(wrap360(a - b + 180.0) - 180.0); }

// Direction of POINT seen from CENTRE, clockwise from 12 o'clock (y grows
// downwards on the background).
double direction(PixPoint centre, PixPoint point)
{
    return wrap360(std::atan2(point.x - centre.x, -(point.y - centre.y)) * 180.0 / kPi);
}

// Where a needle calibrated by TABLE points for VALUE: each entry's point
// seen from the pivot, turning clockwise from one entry to the next evenly
// in value, held at the end entries beyond the table.
double table_direction(PixPoint centre, std::span<const CalibrationPoint> table, double value)
{
    if (value <= table.front().value) return direction(centre, table.front().point);
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        const CalibrationPoint& a = table[i];
        const CalibrationPoint& b = table[i + 1];
        if (value < b.value) {
            const double from = direction(centre, a.point);
            const double turn = wrap360(direction(centre, b.point) - from);
            return wrap360(from + (value - a.value) / (b.value - a.value) * turn);
        }
    }
    return direction(centre, table.back().point);
}

// An instrument's worst difference over the flight.
struct Worst {
    double error = 0.0;
    double time  = 0.0;
    int    checks = 0;
    std::string detail;
};

class RecordedFlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefix_ = "feeds-flight-" + std::to_string(getpid()) + "-";
        setenv("PANEL_SHM_PREFIX", prefix_.c_str(), 1);
        dir_.enter();   // the server's trace file lands here
    }

    void TearDown() override { unsetenv("PANEL_SHM_PREFIX"); }

    void note(const std::string& what, double error, double time, const std::string& detail = "")
    {
        Worst& w = worst_[what];
        ++w.checks;
        if (error > w.error || w.checks == 1) {
            w.error = error;
            w.time = time;
            w.detail = detail;
        }
    }

    std::string prefix_;
    test::ScratchFolder dir_{"feed-flight"};
    std::map<std::string, Worst> worst_;
};

const HostElement& element(panel::Host& host, const char* id, int order)
{
    const HostGauge* gauge = panel::find_gauge(host, id);
    if (gauge == nullptr || order < 1 || order > static_cast<int>(gauge->elements.size())) {
        ADD_FAILURE() << "no element " << order << " of gauge " << id;
        std::abort();
    }
    return *gauge->elements[static_cast<size_t>(order - 1)];
}

std::string text_of(const HostElement& e) { return std::string(e.text.data()); }

TEST_F(RecordedFlight, EachInstrumentShowsWhatTheSimulatorsShowed)
{
    // The feed as the host's commands open and play it.
    panel::FeedSource source;
    ASSERT_EQ(panel::open_feed(source, RECORDINGS_DIR "/keflavik-c172.csv", PANELS_DIR "/keflavik-c172.map"), "");
    ASSERT_EQ(panel::start_feed(source, 20.0, std::nan("")), "");
    ASSERT_TRUE(source.player.per_line) << "the recording's 18 lines a second are the host's 18 cycles";
    const feed::FeedMap& map = source.map;
    const feed::Recording& rec = source.recording;
    const feed::Player& player = source.player;
    auto column = [&](const char* name) {
        for (size_t i = 0; i < rec.columns.size(); ++i)
            if (rec.columns[i] == name) return i;
        ADD_FAILURE() << "the recording has no column " << name;
        return size_t{0};
    };
    const size_t c_time = column("sim_time_s"), c_ias = column("ias_kt"), c_alt = column("indicated_alt_ft"),
                 c_inhg = column("altimeter_setting_inhg"), c_vsi = column("vsi_fpm"),
                 c_hdg = column("heading_mag_deg"), c_adf = column("adf_rel_bearing_deg"),
                 c_pitch = column("ai_pitch_deg"), c_roll = column("ai_roll_deg"), c_volts = column("bus_volts"),
                 c_amps = column("bus_amps"), c_alternator = column("alternator_switch"),
                 c_vs_target = column("ap_vs_target_fpm");
    // The value the map gives a token for a sample.
    auto mapped = [&](int32_t token, const double* sample) {
        for (const feed::MapRow& row : map.rows)
            if (row.token == token) return feed::convert(row, std::span<const double>(sample, rec.columns.size()));
        ADD_FAILURE() << "the map does not drive token " << token;
        return 0.0;
    };

    panel::Host host;
    host.modules_dir = PANEL_MODULES_DIR;
    panel::apply_feed_presets(host, source);
    panel::PanelFile panel_file;
    ASSERT_EQ(panel::read_panel_file(PANELS_DIR "/default.panel", panel_file), "");
    std::vector<std::string> warnings;
    ASSERT_EQ(panel::place_panel(host, panel_file, warnings), static_cast<int>(panel_file.gauges.size()));

    double last_heading = std::nan(""), last_alternator = std::nan("");
    uint64_t alternator_changed = 0;
    int north_crossings = 0, seconds_checked = 0, seconds_alternator_off = 0, seconds_alternator_on = 0;
    double lowest_volts_off = 1e9;
    double previous_volts = std::nan("");
    while (panel::feed_before_cycle(host, source)) {
        panel::run_cycles(host, 1);
        EXPECT_EQ(panel::feed_warnings(host, source), std::vector<std::string>()) << "every token of the map is read";
        const double* s = rec.row(player.row);
        const double t = s[c_time];
        char at[32];
        std::snprintf(at, sizeof at, "%.3f", t);

        // Airspeed: the pointer for the indicated airspeed; the maximum-speed
        // pointer at the 163 kt the map sets, in 1/128 kt.
        note("airspeed pointer", angle_error(element(host, "airspeed", 4).degrees,
                                              table_direction(airspeed::kCentre, airspeed::kScale, s[c_ias])), t);
        note("maximum-speed pointer",
             angle_error(element(host, "airspeed", 3).degrees,
                         table_direction(airspeed::kCentre, airspeed::kScale,
                                         panel::get_var(host, host_var::kMaxAllowableSpeed) /
                                             airspeed::kMaxSpeedUnitsPerKnot)), t);

        // Altimeter: the needle for the feet within the thousand; the drums
        // read back as the digits they show; the two windows.
        const double feet = s[c_alt];
        const double within = std::fmod(std::trunc(feet), 1000.0);
        note("altimeter needle",
             angle_error(element(host, "encalt", 7).degrees,
                         table_direction(encalt::kNeedleCentre, encalt::kNeedleTable, within)), t);
        const double hundreds_shown = (313.0 - element(host, "encalt", 2).y) / 30.0 * 100.0;
        note("altimeter hundreds drum (feet)", std::fabs(std::remainder(hundreds_shown - within, 1000.0)), t);
        const double digit = std::floor(std::fmod(std::trunc(feet), 10000.0) / 1000.0);
        const double rolling = within > 900.0 ? (within - 900.0) / 100.0 : 0.0;
        const double thousands_shown = (372.0 - element(host, "encalt", 3).y) / encalt::kThousands.pitch;
        note("altimeter thousands drum (digits)", std::fabs(thousands_shown - (digit + rolling)), t);
        note("altimeter ten-thousands drum (pixels)", std::fabs(element(host, "encalt", 4).y - 176.0), t);
        char millibars[16], inches[16];
        std::snprintf(millibars, sizeof millibars, "%4ld",
                      static_cast<long>(std::trunc(s[c_inhg] * feed::kMillibarsPerInHg)));
        const int hundredths = static_cast<int>(std::trunc(s[c_inhg] * 100.0));
        std::snprintf(inches, sizeof inches, "%02d.%02d", hundredths / 100, hundredths % 100);
        note("millibar window", text_of(element(host, "encalt", 5)) == millibars ? 0.0 : 1.0, t,
             text_of(element(host, "encalt", 5)) + " for " + millibars);
        note("inch window", text_of(element(host, "encalt", 6)) == inches ? 0.0 : 1.0, t,
             text_of(element(host, "encalt", 6)) + " for " + inches);

        // Vertical speed: the pointer, and the readout of the target.
        note("vertical speed pointer", angle_error(element(host, "corvan_vs", 2).degrees,
                                                   table_direction(vs::kCentre, vs::kTable, s[c_vsi])), t);
        char readout[48];
        std::snprintf(readout, sizeof readout, vs::kReadoutFormat, static_cast<double>(static_cast<float>(s[c_vs_target])));
        note("vertical speed readout", text_of(element(host, "corvan_vs", 3)) == readout ? 0.0 : 1.0, t,
             text_of(element(host, "corvan_vs", 3)) + " for " + readout);

        // Radio magnetic indicator: the card turned by the magnetic heading
        // (so that it stands under the lubber index), the single-bar pointer
        // at the NDB's relative bearing, no HDG flag.
        const double heading = s[c_hdg];
        if (!std::isnan(last_heading) && std::fabs(heading - last_heading) > 180.0) ++north_crossings;
        last_heading = heading;
        note("compass card", angle_error(element(host, "radiomag", 3).rotation, heading), t);
        // The pointers follow the validity the flag found the cycle before,
        // so they show from the second cycle on.
        if (player.cycle > 1)
            note("single-bar pointer", angle_error(element(host, "radiomag", 4).degrees, wrap360(s[c_adf])), t);
        note("HDG flag hidden", element(host, "radiomag", 6).picture == 1 ? 0.0 : 1.0, t);

        // Standby attitude: the ball shifted down by the pitch (so that the
        // bar of that pitch lies under the symbol), ring and ball turned
        // anticlockwise by a bank to the right.
        note("attitude pitch (pixels)",
             std::fabs(element(host, "backuphorizon", 4).y - backuphorizon::kPitchPixelsPerUnit * s[c_pitch]), t);
        note("attitude bank ring", angle_error(element(host, "backuphorizon", 3).rotation, s[c_roll]), t);
        note("attitude bank ball", angle_error(element(host, "backuphorizon", 4).rotation, s[c_roll]), t);
        note("attitude drawn", panel::find_gauge(host, "backuphorizon")->plotted ? 0.0 : 1.0, t);

        // Engines: both engines' needles for what the map drives them with.
        for (int e = 0; e < 2; ++e) {
            const std::string n = std::to_string(e + 1);
            const trq::EngineRow& tq = trq::kEngines[e];
            const double torque = mapped(tq.torque_token, s);
            note("torque " + n, angle_error(element(host, tq.gauge_name, 2).degrees,
                                            table_direction(tq.main_centre, tq.main_table, torque)), t);
            note("torque sub-dial " + n, angle_error(element(host, tq.gauge_name, 3).degrees,
                                                     table_direction(trq::kSubCentre, tq.sub_table, torque)), t);
            const rpm::EngineRow& rp = rpm::kEngines[e];
            const double percent = mapped(rp.rpm_token, s);
            note("rpm " + n, angle_error(element(host, rp.gauge_name, 2).degrees,
                                         table_direction(rpm::kMainCentre, rp.main_table, percent)), t);
            note("rpm sub-dial " + n, angle_error(element(host, rp.gauge_name, 3).degrees,
                                                  table_direction(rpm::kSubCentre, rp.sub_table, percent)), t);
            const char* temp_gauge = e == 0 ? "corvan_temp1" : "corvan_temp2";
            const double temperature =
                mapped(e == 0 ? host_var::kEngine1Temperature : host_var::kEngine2Temperature, s);
            note("temperature " + n, angle_error(element(host, temp_gauge, 2).degrees,
                                                 table_direction(temp::kMainCentre, temp::kMainTable, temperature)), t);
            note("temperature sub-dial " + n,
                 angle_error(element(host, temp_gauge, 3).degrees,
                             table_direction(temp::kSubCentre, temp::kSubTable, temperature)), t);
            const ff::EngineRow& fl = ff::kEngines[e];
            note("fuel flow " + n, angle_error(element(host, fl.gauge_name, 2).degrees,
                                               table_direction(ff::kCentre, ff::kTable, mapped(fl.fuel_flow_token, s))), t);
        }

        // Electrical, once a second of flight time: the alternator (source 1)
        // off raises its alert while the battery keeps the bus powered; the
        // bus voltage keeps the heading system and the airspeed indicator
        // supplied.
        if (s[c_alternator] != last_alternator) {
            alternator_changed = host.cycle;
            last_alternator = s[c_alternator];
        }
        if ((player.cycle - 1) % 18 == 0) {
            ++seconds_checked;
            const panel::Json state = panel::state_json(host);
            const panel::Json& block = state["systems_block"];
            ASSERT_TRUE(block.is_object()) << "no systems block at " << at;
            const bool off = s[c_alternator] == 0.0;
            if (host.cycle > alternator_changed + 2) {
                (off ? seconds_alternator_off : seconds_alternator_on)++;
                note("alternator off alert", block["source1_off_alert"].get<int>() == (off ? 1 : 0) ? 0.0 : 1.0, t);
            }
            if (off) lowest_volts_off = std::min(lowest_volts_off, s[c_volts]);
            note("bus powered", block["bus_powered"].get<int>() == 1 ? 0.0 : 1.0, t);
            note("supply ok", block["supply_ok"].get<int>() == (s[c_volts] >= 17.0 ? 1 : 0) ? 0.0 : 1.0, t);
            note("source 1 reading (amperes)",
                 std::fabs(block["source1_reading"].get<int>() - std::trunc(s[c_amps])), t);
            const double output = block["source1_output"].get<double>();
            note("source 1 output (volts)",
                 std::min(std::fabs(output - s[c_volts]), std::fabs(output - previous_volts)), t);
            note("airspeed flag hidden", element(host, "airspeed", 2).picture == 0 ? 0.0 : 1.0, t);
        }
        previous_volts = s[c_volts];
    }

    // What the flight went through, so that the checks above saw it.
    EXPECT_GE(seconds_checked, 290) << "checked once a second of the flight after its first 20 s";
    EXPECT_EQ(north_crossings, 2) << "the two turns through north";
    EXPECT_GE(seconds_alternator_off, 50);
    EXPECT_GE(seconds_alternator_on, 100);
    EXPECT_LT(lowest_volts_off, 25.0) << "the bus ran on the battery";

    const std::pair<const char*, double> tolerances[] = {
        {"airspeed pointer", 1.0},            {"maximum-speed pointer", 1.0},
        {"altimeter needle", 1.0},            {"altimeter hundreds drum (feet)", 10.0},
        {"altimeter thousands drum (digits)", 0.06}, {"altimeter ten-thousands drum (pixels)", 0.0},
        {"millibar window", 0.0},             {"inch window", 0.0},
        {"vertical speed pointer", 1.0},      {"vertical speed readout", 0.0},
        {"compass card", 0.01},               {"single-bar pointer", 0.01},
        {"HDG flag hidden", 0.0},             {"attitude pitch (pixels)", 1e-6},
        {"attitude bank ring", 0.01},         {"attitude bank ball", 0.01},
        {"attitude drawn", 0.0},
        {"torque 1", 1.0}, {"torque 2", 1.0}, {"torque sub-dial 1", 1.0}, {"torque sub-dial 2", 1.0},
        {"rpm 1", 1.0}, {"rpm 2", 1.0}, {"rpm sub-dial 1", 1.0}, {"rpm sub-dial 2", 1.0},
        {"temperature 1", 1.0}, {"temperature 2", 1.0},
        {"temperature sub-dial 1", 1.0}, {"temperature sub-dial 2", 1.0},
        {"fuel flow 1", 1.0}, {"fuel flow 2", 1.0},
        {"alternator off alert", 0.0},        {"bus powered", 0.0},
        {"supply ok", 0.0},                   {"source 1 reading (amperes)", 0.0},
        {"source 1 output (volts)", 1e-9},    {"airspeed flag hidden", 0.0},
    };
    for (const auto& [what, tolerance] : tolerances) {
        const Worst& w = worst_[what];
        RecordProperty(what, std::to_string(w.error) + " at " + std::to_string(w.time) + " s, " +
                                 std::to_string(w.checks) + " checks");
        EXPECT_GT(w.checks, 0) << what << " never checked";
        EXPECT_LE(w.error, tolerance) << what << ": worst " << w.error << " at t = " << w.time << " s "
                                      << w.detail;
    }
    EXPECT_EQ(worst_.size(), std::size(tolerances)) << "an instrument checked without a tolerance";
}

}  // namespace
