// The seven routines of the airspeed indicator and the encoding altimeter,
// called on the built module files with a host-services table that records
// every call.  The panel host shows what the gauges display; this shows the
// order in which their routines reach the services, which the host's state
// cannot: each gauge's own step before its forwarding, the power sources
// in their order, and the two kill orders.
#include "runtime/gauge.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------- recording services

std::vector<std::string> calls;            // services called, in order
// Replaced as a whole for each case. A token without an entry reads as 0, because the lookup
// inserts a zero value.
std::map<int32_t, double> host_vars;       // what lookup_var reports
PixSize                   picture_size;    // what element_list_install installs
// Compared by address only. It has to be set after a module is loaded and before its routines run,
// or correct mouse calls would be marked as naming another gauge.
GaugeHeader*              expected_gauge;  // the gauge every mouse service must name

std::string hex(int32_t v)
{
    // The longest result is 0x, eight digits and a terminator, 11 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}
// Roots are identified by their image number, so a root whose image is 4096 appears as 0x1000 in
// the expected lists.
std::string root_name(const ElementHeader* root) { return root != nullptr ? hex(root->image) : "null"; }

void lookup_var(ModuleVar* var)
{
    calls.push_back("lookup_var " + std::to_string(var->token));
    var->value = host_vars[var->token];
}
// Only records the call and leaves the variable's value untouched, unlike lookup_var.
void initialize_var(ModuleVar* var) { calls.push_back("initialize_var " + std::to_string(var->token)); }
int32_t trigger_key_event(uint32_t event, uint32_t value)
{
    calls.push_back("event " + std::to_string(event) + " " + std::to_string(value));
    return 0;
}
void list_query(ElementHeader* root) { calls.push_back("element_list_query " + root_name(root)); }
void list_install(ElementHeader* root, ResourceHandle /*resources*/)
{
    calls.push_back("element_list_install " + root_name(root));
    // Besides recording, this fills in the root picture's size, which the mouse installation is
    // later expected to report. A gauge that installed its mouse list before its tree would fail
    // on the order of calls. The kind test guards the cast, since the size field belongs to
    // StaticImage.
    if (root != nullptr && root->kind == ELEMENT_STATIC_IMAGE)
        reinterpret_cast<StaticImage*>(root)->installed_size = picture_size;
}
void list_initialize(ElementHeader* root) { calls.push_back("element_list_initialize " + root_name(root)); }
void list_update(ElementHeader* root) { calls.push_back("element_list_update " + root_name(root)); }
void list_generate(ElementHeader* root, uint32_t phase)
{
    calls.push_back("element_list_generate " + root_name(root) + " " + std::to_string(phase));
}
void list_plot(ElementHeader* root) { calls.push_back("element_list_plot " + root_name(root)); }
void list_kill(ElementHeader* root) { calls.push_back("element_list_kill " + root_name(root)); }

// A correct call yields the bare service name. A wrong gauge or list adds a remark to the text, so
// the mismatch shows up in the ordinary comparison of call lists.
std::string mouse_call(const char* name, const MouseRect* list, const GaugeHeader* gauge)
{
    std::string call = name;
    if (gauge != expected_gauge) call += " (another gauge)";
    // The null test has to come first, because the second half reads the list's first record,
    // which must be of the parent kind.
    if (list == nullptr || list[0].kind != MOUSE_PARENT) call += " (not a mouse list)";
    return call;
}
void mouse_install(MouseRect* list, GaugeHeader* gauge, const PixSize* size)
{
    calls.push_back(mouse_call("mouse_list_install", list, gauge) + " " + std::to_string(size->width) +
                    "x" + std::to_string(size->height));
}
void mouse_register(MouseRect* list, GaugeHeader* gauge)
{
    calls.push_back(mouse_call("mouse_list_register", list, gauge));
}
void mouse_unregister(MouseRect* list, GaugeHeader* gauge)
{
    calls.push_back(mouse_call("mouse_list_unregister", list, gauge));
}

// The initializers are positional and must follow the field order of HostServices. Several list
// functions share one signature, so swapping two of them would still compile and only show as
// wrong names in the recorded calls.
HostServices services = {
    sizeof(HostServices), HOST_SERVICES_VERSION,
    lookup_var, initialize_var, trigger_key_event,
    list_query, list_install, list_initialize, list_update, list_generate, list_plot, list_kill,
    mouse_install, mouse_register, mouse_unregister,
};

// A module file loaded with its ImportTable pointing at `table`.
struct LoadedModule {
    void*        handle = nullptr;
    // Stays null when loading fails, and the test stops on that. It points into the module, so it
    // must not be used after the handle is closed.
    GaugeHeader* gauge  = nullptr;

    LoadedModule(const std::string& name, const HostServices* table)
    {
        const std::string path = std::string(PANEL_MODULES_DIR) + "/" + name + ".gau";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // A non-fatal failure is used because the fatal assertions cannot be used in a
            // constructor.
            ADD_FAILURE() << dlerror();
            return;
        }
        auto* linkage = static_cast<const ModuleLinkage*>(dlsym(handle, "Linkage"));
        auto* imports = static_cast<ImportTableRecord*>(dlsym(handle, "ImportTable"));
        if (linkage == nullptr || imports == nullptr) {
            ADD_FAILURE() << path << " lacks Linkage or ImportTable";
            return;
        }
        // The table has to be in place before module_init, so that module code run from then on
        // finds the services. Only the pointer is stored, so the table must outlive the module's
        // use of it.
        imports->entries[0].reference = table;
        linkage->module_init();
        gauge = linkage->gauges[0];
    }
    ~LoadedModule()
    {
        if (handle != nullptr) dlclose(handle);
    }
};

// ------------------------------------------------------------------ cases

struct RoutineCase {
    // The file name without its .gau ending; it also labels failures.
    const char*              module;
    PixSize                  size;        // of the root picture
    std::map<int32_t, double> vars;
    // What each routine calls, in order.
    std::vector<std::string> query, install, initialize, update, generate, draw, kill;
};

// For airspeed, token 566 is already nonzero, yet 576 is still expected to be looked up: the
// update reads all three sources without stopping at the first live one. In initialize, token 116
// is bound before the tree is initialized. The radiomag row has no variables, so its update is
// forwarding alone. Its unequal sides, 229 and 281, would also reveal a swapped width and height.
const RoutineCase kCases[] = {
    {"airspeed", {181, 181}, {{364, 0.0}, {566, 1.0}, {576, 0.0}},
     {"element_list_query 0x1000"},
     {"element_list_install 0x1000", "mouse_list_install 181x181", "mouse_list_register"},
     {"initialize_var 116", "element_list_initialize 0x1000"},
     {"lookup_var 364", "lookup_var 566", "lookup_var 576", "element_list_update 0x1000"},
     {"element_list_generate 0x1000 7"},
     {"element_list_plot 0x1000"},
     {"element_list_kill 0x1000", "mouse_list_unregister"}},               // tree first
    {"encalt", {311, 311}, {{74, 12345.0}},
     {"element_list_query 0x1000"},
     {"element_list_install 0x1000", "mouse_list_install 311x311", "mouse_list_register"},
     {"element_list_initialize 0x1000"},                                   // binds nothing of its own
     {"lookup_var 74", "element_list_update 0x1000"},
     {"element_list_generate 0x1000 7"},
     {"element_list_plot 0x1000"},
     {"mouse_list_unregister", "element_list_kill 0x1000"}},               // mouse list first
    {"radiomag", {229, 281}, {},
     {"element_list_query 0x1000"},
     {"element_list_install 0x1000", "mouse_list_install 229x281", "mouse_list_register"},
     {"element_list_initialize 0x1000"},
     {"element_list_update 0x1000"},
     {"element_list_generate 0x1000 7"},
     {"element_list_plot 0x1000"},
     {"mouse_list_unregister", "element_list_kill 0x1000"}},               // mouse list first
};

// Runs one routine and returns the services it called.
template <class Call>
std::vector<std::string> recorded(Call call)
{
    // Clearing first drops whatever module loading or the previous routine recorded, so each list
    // holds the calls of one routine only.
    calls.clear();
    call();
    return calls;
}

TEST(FlightRoutines, OwnStepsThenForwardingInOrder)
{
    for (const RoutineCase& c : kCases) {
        SCOPED_TRACE(c.module);
        // Both globals are set before loading, so no routine can see values left from the previous
        // case.
        host_vars = c.vars;
        picture_size = c.size;
        // Loaded anew for each case and closed at the end of the pass, after kill has run.
        LoadedModule module(c.module, &services);
        ASSERT_NE(module.gauge, nullptr);
        GaugeHeader& g = *module.gauge;
        expected_gauge = &g;
        EXPECT_EQ(g.header_version, GAUGE_HEADER_VERSION_ROUTINE);
        // The header carries no mouse list, so the list that reaches the mouse services has to
        // come from the gauge's own routines.
        EXPECT_EQ(g.mouse_list, nullptr);
        EXPECT_EQ(g.callback, nullptr);

        // The routines run on one gauge in the order of its life, from query to kill. These checks
        // are non-fatal, so a mismatch in one routine does not keep the later ones from running.
        EXPECT_EQ(recorded([&] { g.query(); }), c.query);
        // A null resource handle is enough here, because the recording list_install ignores that
        // argument.
        EXPECT_EQ(recorded([&] { g.install(nullptr); }), c.install);
        EXPECT_EQ(recorded([&] { g.initialize(); }), c.initialize);
        EXPECT_EQ(recorded([&] { g.update(); }), c.update);
        // The phase 7 must come back as the last word of the recorded call, which shows that the
        // gauge passes it on unchanged.
        EXPECT_EQ(recorded([&] { g.generate(7); }), c.generate);
        EXPECT_EQ(recorded([&] { g.draw(); }), c.draw);
        EXPECT_EQ(recorded([&] { g.kill(); }), c.kill);
    }
}

}  // namespace
