// The variables the live page offers: which tokens the placed gauges read,
// what each one means, and the range the page may set it in.
#include "host/serve/serve_live.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace panel {

namespace {

// Role names and ranges of the well-known tokens.  Ranges run a little past
// the instruments' scales so that a user can see a needle held at its end.
struct Role {
    int32_t     token;
    const char* role;
    double      min, max, step;
};

constexpr Role kRoles[] = {
    //  token  role                                   min       max     step
    {   10, "RMI / standby set selector",             0,        1,      1    },
    {   39, "bearing, single bar (deg)",              0,        360,    1    },
    {   59, "bearing, double bar (deg)",              0,        360,    1    },
    {   60, "signal copied to the block",             0,        255,    1    },
    {   61, "indicated airspeed (kt)",                0,        500,    1    },
    {   63, "max allowable speed (1/128 kt)",         0,        64000,  128  },
    {   65, "vertical speed (ft/min)",               -7000,     7000,   50   },
    {   74, "altitude (ft)",                         -1000,     50000,  10   },
    {   75, "pressure setting (mbar)",                0,        1200,   1    },
    {   76, "pressure setting (inHg)",                0,        40,     0.01 },
    {   78, "standby pitch",                         -90,       90,     0.5  },
    {   80, "standby bank",                          -180,      180,    1    },
    {   81, "heading, compass card (deg)",            0,        360,    1    },
    {  103, "autopilot engaged",                      0,        1,      1    },
    {  105, "NAV mode",                               0,        1,      1    },
    {  106, "HDG mode",                               0,        1,      1    },
    {  108, "ALT hold",                               0,        1,      1    },
    {  112, "APPR mode",                              0,        1,      1    },
    {  113, "back course",                            0,        1,      1    },
    {  114, "yaw damper",                             0,        1,      1    },
    {  115, "SPD mode",                               0,        1,      1    },
    {  116, "speed reference (kt)",                   0,        450,    1    },
    {  120, "VS readout",                            -99999,    99999,  100  },
    {  144, "engine 1 temperature",                   0,        4000,   10   },
    {  179, "engine 2 temperature",                   0,        4000,   10   },
    {  292, "tank 1 capacity",                        0,        2000,   1    },
    {  298, "tank 2 capacity",                        0,        2000,   1    },
    {  303, "tank 2 quantity",                        0,        2000,   1    },
    {  304, "tank 1 quantity",                        0,        2000,   1    },
    {  325, "alert signal",                           0,        10,     1    },
    {  364, "electrical source 1 enable",             0,        1,      1    },
    {  566, "electrical source 2 enable",             0,        1,      1    },
    {  576, "power source 3",                         0,        1,      1    },
    {  612, "standby symbol height",                 -1000,     1000,   10   },
    {  624, "repeat level (ends at 50)",              0,        100,    1    },
    {  627, "engine 1 rpm (%)",                       0,        110,    0.5  },
    {  633, "engine 1 torque",                        0,        3000,   10   },
    {  638, "engine 1 fuel flow",                     0,        1500,   5    },
    {  646, "engine 2 rpm (%)",                       0,        110,    0.5  },
    {  652, "engine 2 torque",                        0,        3000,   10   },
    {  657, "engine 2 fuel flow",                     0,        1500,   5    },
    {  755, "supply level (low below 17)",            0,        40,     0.5  },
    {  759, "source 1 output",                        0,        40,     0.5  },
    {  760, "source 1 reading",                       0,        200,    1    },
    {  761, "source 2 output",                        0,        40,     0.5  },
    {  762, "source 2 reading",                       0,        200,    1    },
    {  848, "GPS switch",                             0,        1,      1    },
    {  881, "marker switch",                          0,        1,      1    },
};

// Range of a token read by a gauge that the table does not know.
constexpr double kOtherMin = -100000, kOtherMax = 100000;

// Variables that routine gauges read through lookup_var or initialize_var
// rather than through an element, by module.
struct ModuleTokens {
    const char*            module;
    std::vector<int32_t>   tokens;
};

const std::vector<ModuleTokens>& module_tokens()
{
    static const std::vector<ModuleTokens> table = {
        {"airspeed",      {116, 364, 566, 576}},
        {"encalt",        {74, 75, 76}},
        {"radiomag",      {10, 39, 59, 81, 755}},
        {"backuphorizon", {10, 78, 80, 612}},
        {"hubserv",       {60, 103, 105, 106, 112, 292, 298, 303, 304, 325, 364, 566,
                           624, 638, 755, 759, 760, 761, 762}},
    };
    return table;
}

const Role* find_role(int32_t token)
{
    for (const Role& r : kRoles)
        if (r.token == token) return &r;
    return nullptr;
}

void add_token(std::map<int32_t, std::set<std::string>>& seen, int32_t token, const std::string& gauge)
{
    if (token != 0) seen[token].insert(gauge);
}

// Every ModuleVar an element embeds, by kind.
void element_tokens(const ElementHeader& e, std::vector<int32_t>& out)
{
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
    default:
        break;
    }
}

}  // namespace

std::vector<LiveVar> collect_live_vars(const Host& host)
{
    std::map<int32_t, std::set<std::string>> seen;
    std::vector<int32_t> tokens;
    for (const auto& placed : host.gauges) {
        for (const auto& he : placed->elements) {
            if (he->element == nullptr) continue;
            tokens.clear();
            element_tokens(*he->element, tokens);
            for (int32_t t : tokens) add_token(seen, t, placed->id);
        }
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
            v.role = r->role;
            v.min  = r->min;
            v.max  = r->max;
            v.step = r->step;
        } else {
            v.role = "variable";
            v.min  = kOtherMin;
            v.max  = kOtherMax;
            v.step = 1;
        }
        v.gauges.assign(gauges.begin(), gauges.end());
        vars.push_back(std::move(v));
    }
    return vars;
}

const char* key_event_name(uint32_t id)
{
    struct Name {
        uint32_t    id;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {65580, "AP"},          {65798, "HDG"},        {65729, "NAV"},        {65799, "ALT"},
        {65724, "APPR"},        {65728, "B/C"},        {65793, "YD"},         {65891, "SPD"},
        {66477, "marker switch"}, {66375, "GPS switch"}, {66037, "speed ref set"},
        {65894, "VS up"},       {65895, "VS down"},    {65883, "baro up"},    {65884, "baro down"},
        {66318, "standby up"},  {66319, "standby down"}, {66300, "repeat request"},
    };
    for (const Name& n : kNames)
        if (n.id == id) return n.name;
    return nullptr;
}

}  // namespace panel
