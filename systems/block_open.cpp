// Opening and closing the shared blocks through the platform's named shared
// memory.
#include "systems/block_open.h"

#include "platform/shm.h"

namespace systems {

SystemsBlock* open_systems_block(SystemsBlockHold& hold)
{
    if (hold.view != nullptr) return hold.view;
    const PlatformShm* shm = platform_shm();
    int existed = 0;
    if (hold.mapping == nullptr) hold.mapping = shm->create_or_open(kSystemsBlockName, kSystemsBlockBytes, &existed);
    if (hold.mapping == nullptr) return nullptr;
    hold.view = static_cast<SystemsBlock*>(shm->map(hold.mapping, kSystemsBlockBytes));
    if (hold.view == nullptr) {
        // A handle without a view is of no use to anyone and would be
        // opened again beside itself at the next attempt: let it go.
        shm->close(hold.mapping);
        hold.mapping = nullptr;
    }
    return hold.view;
}

void close_systems_block(SystemsBlockHold& hold)
{
    const PlatformShm* shm = platform_shm();
    if (hold.view != nullptr) shm->unmap(hold.view);
    if (hold.mapping != nullptr) shm->close(hold.mapping);
    hold = SystemsBlockHold{};
}

SystemsBlock* announce_to_server(SystemsBlockHold& hold, const char* /*title*/, uint32_t amount)
{
    if (hold.view == nullptr) open_systems_block(hold);
    if (hold.view != nullptr && get(*hold.view, sb::server_installed) != 0)
        set(*hold.view, sb::HubservAccum, get(*hold.view, sb::HubservAccum) + amount);
    return hold.view;
}

namespace {

// Creates or opens a named block, maps `bytes` of it and closes the handle.
// `code` receives the GpsComBlock result for this attempt when not null.
void* map_and_let_go(const char* name, uint32_t bytes, int32_t* code)
{
    const PlatformShm* shm = platform_shm();
    int existed = 0;
    PlatformShmBlock* handle = shm->create_or_open(name, bytes, &existed);
    if (handle == nullptr) {
        if (code != nullptr) *code = kGpsCannotOpen;
        return nullptr;
    }
    void* view = shm->map(handle, bytes);
    shm->close(handle);
    if (code != nullptr) *code = view == nullptr ? kGpsCannotMap : existed != 0 ? kGpsProgramFound : kGpsCreatedOrHeld;
    return view;
}

}  // namespace

int32_t open_gps_blocks(GpsViews& views, FieldSlot<uint32_t> com_output, FieldSlot<uint32_t> pgr_output)
{
    if (views.com != nullptr) return kGpsCreatedOrHeld;
    com_output.store(0);
    pgr_output.store(0);

    int32_t code = kGpsCannotOpen;
    views.com = static_cast<GpsComBlock*>(map_and_let_go(kGpsComBlockName, kGpsComBlockBytes, &code));
    if (views.com == nullptr) return code;
    // A 64-bit build keeps the low 32 bits of the address: the field has
    // room for no more.
    com_output.store(address_field_value(views.com));

    if (views.pgr == nullptr)
        views.pgr = static_cast<GpsPgrBlock*>(map_and_let_go(kGpsPgrBlockName, kGpsPgrBlockBytes, nullptr));
    if (views.pgr != nullptr) pgr_output.store(address_field_value(views.pgr));
    return code;
}

void close_gps_blocks(GpsViews& views)
{
    const PlatformShm* shm = platform_shm();
    if (views.com != nullptr) shm->unmap(views.com);
    if (views.pgr != nullptr) shm->unmap(views.pgr);
    views = GpsViews{};
}

}  // namespace systems
