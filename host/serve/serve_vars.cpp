// The variables the live page offers: which tokens the placed gauges read,
// what each one means, and the range the page may set it in.
#include "host/serve/serve_live.h"
#include "runtime/host_vars.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace panel {

namespace {

// Ranges of the well-known tokens; their role names are the gauges'
// (host_var::kHostVarRoles).  Ranges run a little past the instruments'
// scales so that a user can see a needle held at its end.
struct Role {
    // Key that find_role compares with. It returns the first match, so a second row for the same
    // token would never be used.
    int32_t token;
    // Both ends are allowed: check_live_var refuses a value only when it is below min or above
    // max. For kHeading, 0 and 360 pass and 360.5 is refused.
    double  min, max, step;
};

constexpr Role kRoles[] = {
    // token                          min       max     step
    {host_var::kSetSelector,          0,        1,      1    },
    {host_var::kSingleBarBearing,     0,        360,    1    },
    {host_var::kDoubleBarBearing,     0,        360,    1    },
    {host_var::kBlockSignal,          0,        255,    1    },
    {host_var::kIndicatedAirspeed,    0,        500,    1    },
    {host_var::kMaxAllowableSpeed,    0,        64000,  128  },
    {host_var::kVerticalSpeed,        -7000,    7000,   50   },
    {host_var::kAltitude,             -1000,    50000,  10   },
    {host_var::kPressureMillibars,    0,        1200,   1    },
    {host_var::kPressureInches,       0,        40,     0.01 },
    {host_var::kStandbyPitch,         -90,      90,     0.5  },
    {host_var::kStandbyBank,          -180,     180,    1    },
    {host_var::kHeading,              0,        360,    1    },
    {host_var::kAutopilotEngaged,     0,        1,      1    },
    {host_var::kNavigationMode,       0,        1,      1    },
    {host_var::kHeadingMode,          0,        1,      1    },
    {host_var::kAltitudeHold,         0,        1,      1    },
    {host_var::kApproachMode,         0,        1,      1    },
    {host_var::kBackCourse,           0,        1,      1    },
    {host_var::kYawDamper,            0,        1,      1    },
    {host_var::kSpeedMode,            0,        1,      1    },
    {host_var::kSpeedReference,       0,        450,    1    },
    {host_var::kVerticalSpeedReadout, -99999,   99999,  100  },
    {host_var::kEngine1Temperature,   0,        4000,   10   },
    {host_var::kEngine2Temperature,   0,        4000,   10   },
    {host_var::kTank1Capacity,        0,        2000,   1    },
    {host_var::kTank2Capacity,        0,        2000,   1    },
    {host_var::kTank2Quantity,        0,        2000,   1    },
    {host_var::kTank1Quantity,        0,        2000,   1    },
    {host_var::kAlertSignal,          0,        10,     1    },
    {host_var::kSource1Enable,        0,        1,      1    },
    {host_var::kSource2Enable,        0,        1,      1    },
    {host_var::kPowerSource3,         0,        1,      1    },
    {host_var::kStandbySymbolHeight,  -1000,    1000,   10   },
    {host_var::kRepeatLevel,          0,        100,    1    },
    {host_var::kEngine1Rpm,           0,        110,    0.5  },
    {host_var::kEngine1Torque,        0,        3000,   10   },
    {host_var::kEngine1FuelFlow,      0,        1500,   5    },
    {host_var::kEngine2Rpm,           0,        110,    0.5  },
    {host_var::kEngine2Torque,        0,        3000,   10   },
    {host_var::kEngine2FuelFlow,      0,        1500,   5    },
    {host_var::kSupplyLevel,          0,        40,     0.5  },
    {host_var::kSource1Output,        0,        40,     0.5  },
    {host_var::kSource1Reading,       0,        200,    1    },
    {host_var::kSource2Output,        0,        40,     0.5  },
    {host_var::kSource2Reading,       0,        200,    1    },
    {host_var::kGpsSwitch,            0,        1,      1    },
    {host_var::kMarkerSwitch,         0,        1,      1    },
};

// Evaluated while compiling, which is why kRoles is constexpr. collect_live_vars relies on the
// result when it stores role_of(token) without a null check.
constexpr bool every_range_has_a_role()
{
    for (const Role& r : kRoles)
        if (host_var::role_of(r.token) == nullptr) return false;
    return true;
}
// The check runs one way only. A role without a range here still builds, and its token is then
// offered as a plain "variable" with the wide default range.
static_assert(every_range_has_a_role(), "kRoles: a token without a row in host_var::kHostVarRoles");

// Range of a token read by a gauge that the table does not know.
constexpr double kOtherMin = -100000, kOtherMax = 100000;

// Variables that routine gauges read through lookup_var or initialize_var
// rather than through an element, by module.
struct ModuleTokens {
    const char*            module;
    // Merged with the tokens found in the gauge's elements, so listing one that an element also
    // reads does no harm.
    std::vector<int32_t>   tokens;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid and later calls copy nothing.
const std::vector<ModuleTokens>& module_tokens()
{
    using namespace host_var;
    static const std::vector<ModuleTokens> table = {
        {"airspeed",      {kSpeedReference, kSource1Enable, kSource2Enable, kPowerSource3}},
        {"encalt",        {kAltitude, kPressureMillibars, kPressureInches}},
        {"radiomag",      {kSetSelector, kSingleBarBearing, kDoubleBarBearing, kHeading, kSupplyLevel}},
        {"backuphorizon", {kSetSelector, kStandbyPitch, kStandbyBank, kStandbySymbolHeight}},
        {"hubserv",       {kBlockSignal, kAutopilotEngaged, kNavigationMode, kHeadingMode, kApproachMode,
                           kTank1Capacity, kTank2Capacity, kTank2Quantity, kTank1Quantity, kAlertSignal,
                           kSource1Enable, kSource2Enable, kRepeatLevel, kEngine1FuelFlow, kSupplyLevel,
                           kSource1Output, kSource1Reading, kSource2Output, kSource2Reading}},
    };
    return table;
}

// Null is an ordinary answer here, not an error: the caller then falls back to kOtherMin and
// kOtherMax.
const Role* find_role(int32_t token)
{
    // The loop variable must stay a reference. Its address is returned, and the address of a copy
    // would dangle as soon as the loop ended.
    for (const Role& r : kRoles)
        if (r.token == token) return &r;
    return nullptr;
}

void add_token(std::map<int32_t, std::set<std::string>>& seen, int32_t token, const std::string& gauge)
{
    // Token 0 counts as no variable, so element_tokens can pass on every source without testing
    // it. The set drops repeats: a gauge reading one token through three elements is listed once.
    if (token != 0) seen[token].insert(gauge);
}

// Every ModuleVar an element embeds, by kind.
void element_tokens(const ElementHeader& e, std::vector<int32_t>& out)
{
    // The casts below rest on kind alone, so it must match the real type of the element behind the
    // header. Tokens are appended to out, and what it already holds is kept.
    switch (e.kind) {
    case ELEMENT_NEEDLE:
        out.push_back(reinterpret_cast<const Needle&>(e).source.token);
        break;
    case ELEMENT_STRING: {
        const auto& s = reinterpret_cast<const StringElement&>(e);
        for (const ModuleVar& v : s.sources) out.push_back(v.token);
        break;
    }
    case ELEMENT_SLIDER: {
        const auto& s = reinterpret_cast<const Slider&>(e);
        out.push_back(s.x_source.token);
        out.push_back(s.y_source.token);
        break;
    }
    case ELEMENT_ICON:
        out.push_back(reinterpret_cast<const Icon&>(e).source.token);
        break;
    case ELEMENT_MOVING_IMAGE: {
        const auto& m = reinterpret_cast<const MovingImage&>(e);
        out.push_back(m.x_source.token);
        out.push_back(m.y_source.token);
        break;
    }
    case ELEMENT_SPRITE: {
        const auto& s = reinterpret_cast<const Sprite&>(e);
        out.push_back(s.x_source.token);
        out.push_back(s.y_source.token);
        out.push_back(s.rotation_source.token);
        break;
    }
    // Other kinds add nothing. A new kind that embeds a ModuleVar needs its own case, or its
    // variables are offered only if a module row or another element names them.
    default:
        break;
    }
}

}  // namespace

// Works in two passes: first it gathers which gauges read each token, then it gives each token its
// role and range. The list also decides what a played script may set, since check_live_var refuses
// a token that is not in it.
std::vector<LiveVar> collect_live_vars(const Host& host)
{
    // Being ordered, the map gives one entry per token in ascending order, whatever order the
    // gauges were placed in. That suits var_tokens, which compares tokens position by position to
    // decide whether the earlier list can be shared.
    std::map<int32_t, std::set<std::string>> seen;
    std::vector<int32_t> tokens;
    for (const auto& placed : host.gauges) {
        for (const auto& he : placed->elements) {
            if (he->element == nullptr) continue;
            // element_tokens only appends, so without this the tokens of earlier elements would be
            // credited to later gauges too.
            tokens.clear();
            element_tokens(*he->element, tokens);
            for (int32_t t : tokens) add_token(seen, t, placed->id);
        }
        // Tested after the elements, so a gauge without a module still contributes the variables
        // its elements read.
        if (placed->module == nullptr) continue;
        for (const ModuleTokens& m : module_tokens())
            if (placed->module->name == m.module)
                for (int32_t t : m.tokens) add_token(seen, t, placed->id);
    }

    std::vector<LiveVar> vars;
    for (const auto& [token, gauges] : seen) {
        LiveVar v;
        v.token = token;
        if (const Role* r = find_role(token)) {
            v.role = host_var::role_of(token);
            v.min  = r->min;
            v.max  = r->max;
            v.step = r->step;
        } else {
            // A token without a row stays settable, only within wider limits: 100000 is accepted
            // and 100001 is refused.
            v.role = "variable";
            v.min  = kOtherMin;
            v.max  = kOtherMax;
            v.step = 1;
        }
        // The ids come out of the set sorted and without repeats. If gauges "b" and "a" both read
        // a token, the page gets "a", "b".
        v.gauges.assign(gauges.begin(), gauges.end());
        vars.push_back(std::move(v));
    }
    return vars;
}

}  // namespace panel
