// The systems server "Aircraft Subsystems: TR-77" (module hubserv), a
// routine gauge without a visible face.
//
// At module load it creates or opens the SystemsBlock and clears it; each
// update runs the six steps of hubserv_steps.h before its element tree is
// refreshed; its one icon samples token 759 for the electrical step; its
// trace file records the module's and gauge's life.  Module state lives
// below, one set per loaded module, shared by every instance of the gauge.
#include "systems/block_open.h"
#include "systems/hubserv.h"
#include "systems/hubserv_steps.h"
#include "systems/trace_log.h"

#include "platform/loader.h"
#include "runtime/host_vars.h"
#include "runtime/routine.h"
#include "runtime/tables.h"

#include <cinttypes>
#include <cstring>

namespace {

using namespace systems;

// ------------------------------------------------------------ module state

SystemsBlockHold block;            // the SystemsBlock, from module load to unload
ServerState      server;           // step memories, variables, GPS views
int32_t          thread_count = 0;
int32_t          draw_count   = 0;

// ---------------------------------------------------------- element tree

extern GaugeHeader gauge_header;

double sampler_callback(ModuleVar* var);

const FailureRecord kNoFailures[]      = {tables::kFailureListEnd};
const FailureRecord kSamplerFailures[] = {{20, 2, 0}, tables::kFailureListEnd};

// Order 1, the root, 1 x 1; order 2, its only child, the source-1 sampler:
// an icon that always shows its first picture.
constexpr tables::ImageRow kRoot = {
    /* image              position  failures     flags */
    hubserv::kRootImage,  {0, 0},   kNoFailures, 0x1};
constexpr tables::VarIconRow kSampler = {
    /* image                 position  token                     callback          pictures  failures          flags */
    hubserv::kSamplerImage,  {0, 0},   host_var::kSource1Output, sampler_callback, 2,        kSamplerFailures, 0x1};

extern Icon sampler;
ElementHeader* const root_children[] = {&sampler.header, nullptr};

constinit StaticImage root    = tables::routine_element(kRoot, root_children, &gauge_header);
constinit Icon        sampler = tables::routine_element(kSampler, nullptr, &gauge_header);

ElementHeader* const element_list[] = {&root.header};

double sampler_callback(ModuleVar* var)
{
    return sample_source1(server, block.view, var != nullptr ? var->value : 0.0);
}

// ---------------------------------------------------------------- routines

// Own work before the forwarding: initialise writes its trace line, update
// runs the six steps before the element tree is refreshed (and with it the
// sampler).  Kill ends the element tree; the gauge has no mouse list.
void initialize_step() { trace_line("HUBSERV: Init"); }
void update_steps() { run_update_steps(server, block.view); }

using Forward = routine::Routines<gauge_header, nullptr, routine::KillOrder::tree_first,
                                  /* initialise */ initialize_step, /* update */ update_steps>;

void hubserv_install(ResourceHandle resources)
{
    trace_line("HUBSERV: Install");
    if (block.view != nullptr) set(*block.view, sb::server_installed, int32_t{1});
    install_capacity(server, block.view);
    install_electrical(server, block.view);
    install_signal(server, block.view);
    Forward::install(resources);
}

// The accumulator line goes out once per module load, at the second draw.
void hubserv_draw()
{
    if (draw_count == 0) {
        draw_count = 1;
    } else if (draw_count == 1) {
        draw_count = 2;
        if (block.view != nullptr) {
            const uint32_t accum = get(*block.view, sb::HubservAccum);
            // The amount as an unsigned decimal and as 8 upper-case hex digits.
            trace_line("HUBSERV: HubservAccum=%" PRIu32 " (0x%.8" PRIX32 ")", accum, accum);
        }
    }
    Forward::draw();
}

void hubserv_kill()
{
    trace_line("HUBSERV: Kill");
    Forward::kill();
    close_gps_blocks(server.gps);
    if (block.view != nullptr) {
        set(*block.view, sb::gps_present, uint8_t{0});
        set(*block.view, sb::gps_com_view, uint32_t{0});
        set(*block.view, sb::server_installed, int32_t{0});
    }
}

constinit GaugeHeader gauge_header = routine::header_with<Forward>("Aircraft Subsystems: TR-77", element_list, 100,
                                                          hubserv_install, hubserv_draw, hubserv_kill);
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

// ------------------------------------------------------- entry notifications

int hubserv_entry(uint32_t reason)
{
    switch (reason) {
    case PLATFORM_PROCESS_ATTACH:
        open_systems_block(block);
        // The view's address, cut to 32 bits on a 64-bit build (0: no block).
        trace_line("PROCESS Attach. Addr=0x%.8" PRIX32, address_field_value(block.view));
        // Cleared even when another module created the block and wrote first.
        if (block.view != nullptr) std::memset(block.view->bytes, 0, sizeof block.view->bytes);
        break;
    case PLATFORM_PROCESS_DETACH:
        trace_line("PROCESS Detach");
        close_systems_block(block);
        break;
    case PLATFORM_THREAD_ATTACH:
        ++thread_count;
        trace_line("THREAD Attach (#%d)", static_cast<int>(thread_count));
        break;
    case PLATFORM_THREAD_DETACH:
        trace_line("THREAD Detach (#%d)", static_cast<int>(thread_count));
        --thread_count;
        break;
    default:
        break;
    }
    return 1;
}

}  // namespace

PLATFORM_MODULE_ENTRY(hubserv_entry);

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);
