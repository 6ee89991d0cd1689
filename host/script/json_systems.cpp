// The systems side of the JSON state: the SystemsBlock's fields by name
// ("systems_block", null while no block exists) and the GPS stand-in
// ("gps": whether it runs, and the flags it reads).
#include "host/script/json_dump.h"

#include "host/core/block_fields.h"
#include "host/core/gps_child.h"

#include <string>

namespace panel {

namespace {

Json field_json(const systems::SystemsBlock& block, const systems::BlockField& f)
{
    const unsigned char* at = block.bytes + f.offset;
    switch (f.type) {
    case systems::FieldType::U8:  return systems::load_le<uint8_t>(at);
    case systems::FieldType::I32: return systems::load_le<int32_t>(at);
    case systems::FieldType::U32: return systems::load_le<uint32_t>(at);
    case systems::FieldType::F64: return json_number(systems::load_le<double>(at));
    case systems::FieldType::Text: {
        size_t n = 0;
        while (n < f.size && at[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(at), n);
    }
    }
    return nullptr;
}

void add_systems_state(const Host& /*host*/, Json& state)
{
    systems::SystemsBlock block{};
    if (read_systems_block(block)) {
        Json fields = Json::object();
        for (const systems::BlockField& f : systems::kSystemsBlockFields) fields[f.name] = field_json(block, f);
        state["systems_block"] = fields;
    } else {
        state["systems_block"] = nullptr;
    }
    const GpsStatus gps = gps_status();
    Json gps_json = Json::object();
    gps_json["running"] = gps.running;
    gps_json["steering_flag"] = gps.steering_flag ? Json(*gps.steering_flag) : Json(nullptr);
    gps_json["power_off_flag"] = gps.power_off_flag ? Json(*gps.power_off_flag) : Json(nullptr);
    state["gps"] = gps_json;
}

}  // namespace

extern const DumpExtension systems_dump = {add_systems_state, nullptr, nullptr};

}  // namespace panel
