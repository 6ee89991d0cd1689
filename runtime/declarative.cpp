// The runtime shared by the declarative (version 800) gauges: the gauge
// callback with its sound-library binding and the source-value callback.
// Each module carries its own copy; nothing here is shared between modules.
#include "runtime/gauge.h"
#include "platform/library.h"

namespace {

// Handle of the sound library: empty until code 4 and again after code 12.
void* sound_library = nullptr;

}  // namespace

extern "C" void GAUGE_CALL declarative_gauge_callback(GaugeHeader* /*gauge*/, int32_t service_code,
                                           uint32_t /*extra*/)
{
    switch (service_code) {
    case GAUGE_SERVICE_SETUP:
        if (sound_library == nullptr) sound_library = platform_library()->open("GaugeSound");
        break;
    case GAUGE_SERVICE_REMOVE:
        if (sound_library != nullptr) platform_library()->close(sound_library);
        sound_library = nullptr;
        break;
    default:
        break;
    }
}

extern "C" double GAUGE_CALL source_value(ElementHeader* element)
{
    if (element == nullptr) return 0.0;
    switch (element->kind) {
    case ELEMENT_NEEDLE: return reinterpret_cast<Needle*>(element)->source.value;
    case ELEMENT_ICON:   return reinterpret_cast<Icon*>(element)->source.value;
    default:             return 0.0;
    }
}
