// block.h - the formats of the named blocks the systems server shares: the
// SystemsBlock "KeloV600" that panel gauges read, and the two blocks of the
// outside GPS program.
//
// Each format is one field table: name, offset, size and type of every
// named field, in the block's byte order (little-endian) and at its exact
// offset, however odd; the gaps between fields are reserved and hold zero.
// Gauge code reaches a field through a typed handle that is looked up in the
// table at compile time (`field<int32_t>(kSystemsBlockFields, "bus_powered")`:
// a wrong name or type does not compile), and reads or writes it byte by
// byte, so that no access is ever misaligned.  The panel host walks the same
// tables to show every field by name.
//
// Header only, standard library only: modules and the host include it alike.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace systems {

// ------------------------------------------------------------------ formats

constexpr uint32_t kSystemsBlockBytes = 1023;
constexpr uint32_t kGpsComBlockBytes  = 118;
constexpr uint32_t kGpsPgrBlockBytes  = 6831;   // as the server maps it

constexpr const char* kSystemsBlockName = "KeloV600";
constexpr const char* kGpsComBlockName  = "HALDOR31_COM_IPC_11";
constexpr const char* kGpsPgrBlockName  = "HALDOR31_PGR_IPC_11";

// The blocks as bytes.  A view of a named block is used as one of these.
struct SystemsBlock { unsigned char bytes[kSystemsBlockBytes]; };
struct GpsComBlock  { unsigned char bytes[kGpsComBlockBytes]; };
struct GpsPgrBlock  { unsigned char bytes[kGpsPgrBlockBytes]; };
static_assert(sizeof(SystemsBlock) == kSystemsBlockBytes && alignof(SystemsBlock) == 1);
static_assert(sizeof(GpsComBlock) == kGpsComBlockBytes && alignof(GpsComBlock) == 1);
static_assert(sizeof(GpsPgrBlock) == kGpsPgrBlockBytes && alignof(GpsPgrBlock) == 1);

enum class FieldType : uint8_t {
    U8,     // unsigned byte
    I32,    // signed 32-bit integer
    U32,    // unsigned 32-bit integer
    F64,    // IEEE 754 double
    Text,   // characters ended by a zero byte within the field
};

struct BlockField {
    const char* name;
    uint32_t    offset;
    uint32_t    size;
    FieldType   type;
};

// SystemsBlock.  Writers and readers: the server's steps unless noted;
// "input" fields are set by other panel gauges.
inline constexpr BlockField kSystemsBlockFields[] = {
    /* name                      offset size type */
    {"bus_powered",              0x00,  4, FieldType::I32},   // 1 while source 1 or 2 is up
    {"timed_flag",               0x08,  4, FieldType::I32},   // input; cleared 4-5 s after first seen
    {"fuel_weight_1",            0x0C,  4, FieldType::I32},   // pounds
    {"fuel_weight_2",            0x10,  4, FieldType::I32},   // pounds
    {"fuel_weight_total",        0x14,  4, FieldType::I32},   // pounds
    {"fuel_percent_1",           0x18,  8, FieldType::F64},   // of tank 1 capacity
    {"fuel_percent_2",           0x20,  8, FieldType::F64},   // of tank 2 capacity
    {"fuel_flow",                0x28,  4, FieldType::I32},   // token 638 truncated
    {"fuel_capacity_1",          0x2C,  8, FieldType::F64},   // token 292, at install
    {"fuel_capacity_2",          0x34,  8, FieldType::F64},   // token 298, at install
    {"endurance_hours",          0x3C,  4, FieldType::I32},   // or -1
    {"endurance_minutes",        0x40,  4, FieldType::I32},   // or -1
    {"balance_watch_2",          0x44,  1, FieldType::U8},    // input
    {"balance_watch_1",          0x45,  1, FieldType::U8},    // input
    {"fuel_weight_start",        0x46,  4, FieldType::I32},   // total taken over while 0
    {"source1_enable",           0x4A,  1, FieldType::U8},    // token 364, low byte
    {"source1_reading",          0x4B,  4, FieldType::I32},   // token 760 truncated
    {"source1_output",           0x4F,  8, FieldType::F64},   // token 759, by the server's icon
    {"source2_enable",           0x57,  1, FieldType::U8},    // token 566, low byte
    {"source2_reading",          0x58,  4, FieldType::I32},   // token 762 truncated
    {"source2_output",           0x5C,  8, FieldType::F64},   // token 761
    {"source2_connect",          0x64,  1, FieldType::U8},    // input
    {"supply_ok",                0x65,  4, FieldType::I32},   // token 755 at least 17
    {"token325_alert_1",         0x6A,  1, FieldType::U8},
    {"token325_alert_2",         0x6B,  1, FieldType::U8},
    {"supply_low_alert",         0x71,  1, FieldType::U8},
    {"source2_off_alert",        0x76,  1, FieldType::U8},
    {"source2_offline_alert",    0x77,  1, FieldType::U8},
    {"source1_off_alert",        0x7C,  1, FieldType::U8},
    {"fuel_low_alert_1",         0x82,  1, FieldType::U8},
    {"fuel_low_alert_2",         0x87,  1, FieldType::U8},
    {"balance_ok_2",             0x88,  1, FieldType::U8},
    {"balance_ok_1",             0x8D,  1, FieldType::U8},
    {"alert_latch_b",            0x94,  1, FieldType::U8},    // set only; readers clear it
    {"alert_latch_a",            0x95,  1, FieldType::U8},    // set only; readers clear it
    {"gps_present",              0x96,  1, FieldType::U8},    // GPS program found at install
    {"gps_com_view",             0x97,  4, FieldType::U32},   // low 32 bits of the view's address
    {"gps_pgr_view",             0x9B,  4, FieldType::U32},   // low 32 bits of the view's address
    {"token60_copy",             0x9F,  1, FieldType::U8},    // token 60, low byte
    {"lateral_mode",             0xAA,  4, FieldType::I32},   // 0 none 1 appr 2 nav 3 hdg+gps 4 hdg
    {"preset_value",             0xAE,  4, FieldType::I32},   // 500
    {"preset_text",              0xB2,  5, FieldType::Text},  // " 500"
    {"repeat_request",           0xD3,  4, FieldType::I32},   // input; cleared at token 624 >= 50
    {"server_installed",         0xD7,  4, FieldType::I32},   // 1 from server install to kill
    {"HubservAccum",             0xDB,  4, FieldType::U32},   // client amounts, added at their install
};

// GpsComBlock: the GPS program's own, but for these two words.
inline constexpr BlockField kGpsComBlockFields[] = {
    /* name                      offset size type */
    {"steering_flag",            0x4E,  4, FieldType::I32},   // read by the server
    {"power_off_flag",           0x72,  4, FieldType::I32},   // written by the server
};

// --------------------------------------------------------- table checks

constexpr uint32_t type_size(FieldType type)
{
    switch (type) {
    case FieldType::U8:  return 1;
    case FieldType::I32: return 4;
    case FieldType::U32: return 4;
    case FieldType::F64: return 8;
    case FieldType::Text: return 0;   // any size
    }
    return 0;
}

// Every field inside the block, of its type's size, after the one before.
template <size_t N>
constexpr bool table_is_sound(const BlockField (&table)[N], uint32_t block_bytes)
{
    uint32_t next_free = 0;
    for (const BlockField& f : table) {
        if (f.offset < next_free || f.size == 0 || f.offset + f.size > block_bytes) return false;
        if (type_size(f.type) != 0 && type_size(f.type) != f.size) return false;
        next_free = f.offset + f.size;
    }
    return true;
}
static_assert(table_is_sound(kSystemsBlockFields, kSystemsBlockBytes));
static_assert(table_is_sound(kGpsComBlockFields, kGpsComBlockBytes));

// ------------------------------------------------------------- accessors

template <typename T> constexpr FieldType field_type_of();
template <> constexpr FieldType field_type_of<uint8_t>()  { return FieldType::U8; }
template <> constexpr FieldType field_type_of<int32_t>()  { return FieldType::I32; }
template <> constexpr FieldType field_type_of<uint32_t>() { return FieldType::U32; }
template <> constexpr FieldType field_type_of<double>()   { return FieldType::F64; }
template <> constexpr FieldType field_type_of<char>()     { return FieldType::Text; }

// A typed handle of one field of block type Block (char: a text field).
template <typename Block, typename T>
struct Field {
    uint32_t offset;
    uint32_t size;
};

template <typename Block> struct BlockTable;
template <> struct BlockTable<SystemsBlock> { static constexpr const auto& fields = kSystemsBlockFields; };
template <> struct BlockTable<GpsComBlock>  { static constexpr const auto& fields = kGpsComBlockFields; };

// The handle of field `name` of Block, of type T.  Evaluated while
// compiling: an unknown name or a wrong type is a compile error.
template <typename Block, typename T>
consteval Field<Block, T> field(std::string_view name)
{
    for (const BlockField& f : BlockTable<Block>::fields) {
        if (name == f.name) {
            if (f.type != field_type_of<T>()) throw "field has another type";
            return Field<Block, T>{f.offset, f.size};
        }
    }
    throw "no field of that name";
}

// Little-endian loads and stores at any byte address.
template <typename T>
inline T load_le(const unsigned char* at)
{
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>(at[0]);
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(load_le<uint64_t>(at));
    } else {
        using U = std::make_unsigned_t<T>;
        U value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | (static_cast<U>(at[i]) << (8 * i)));
        return static_cast<T>(value);
    }
}

template <typename T>
inline void store_le(unsigned char* at, T value)
{
    if constexpr (sizeof(T) == 1) {
        at[0] = static_cast<unsigned char>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        store_le<uint64_t>(at, std::bit_cast<uint64_t>(value));
    } else {
        using U = std::make_unsigned_t<T>;
        U bits = static_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

template <typename Block, typename T>
inline T get(const Block& block, Field<Block, T> f)
{
    return load_le<T>(block.bytes + f.offset);
}

template <typename Block, typename T>
inline void set(Block& block, Field<Block, T> f, T value)
{
    store_le<T>(block.bytes + f.offset, value);
}

// Text fields: the characters up to the first zero byte within the field.
template <typename Block>
inline std::string_view get_text(const Block& block, Field<Block, char> f)
{
    const char* at = reinterpret_cast<const char*>(block.bytes + f.offset);
    size_t n = 0;
    while (n < f.size && at[n] != '\0') ++n;
    return std::string_view(at, n);
}

// Writes `text` and a terminating zero, cut to the field's size.
template <typename Block>
inline void set_text(Block& block, Field<Block, char> f, std::string_view text)
{
    size_t n = text.size() < f.size ? text.size() : f.size - 1;
    for (size_t i = 0; i < f.size; ++i)
        block.bytes[f.offset + i] = i < n ? static_cast<unsigned char>(text[i]) : 0;
}

// Where one field lies, for operations that write their results to a field
// of the caller's choosing.
template <typename T>
struct FieldSlot {
    unsigned char* at;
    void store(T value) const { store_le<T>(at, value); }
    T    load() const { return load_le<T>(at); }
};

template <typename Block, typename T>
inline FieldSlot<T> slot(Block& block, Field<Block, T> f)
{
    return FieldSlot<T>{block.bytes + f.offset};
}

// The value a 32-bit address field holds for a view: its address, cut to
// the low 32 bits on a 64-bit build.  Meaningful only inside this process,
// and there only to a reader that knows the high half.
inline uint32_t address_field_value(const void* view)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view) & 0xFFFFFFFFu);
}

// ---------------------------------------------------- the named fields

// Handles of the SystemsBlock fields (sb::) and the GpsComBlock fields
// (gps::), each checked against its table.
namespace sb {
inline constexpr auto bus_powered           = field<SystemsBlock, int32_t> ("bus_powered");
inline constexpr auto timed_flag            = field<SystemsBlock, int32_t> ("timed_flag");
inline constexpr auto fuel_weight_1         = field<SystemsBlock, int32_t> ("fuel_weight_1");
inline constexpr auto fuel_weight_2         = field<SystemsBlock, int32_t> ("fuel_weight_2");
inline constexpr auto fuel_weight_total     = field<SystemsBlock, int32_t> ("fuel_weight_total");
inline constexpr auto fuel_percent_1        = field<SystemsBlock, double>  ("fuel_percent_1");
inline constexpr auto fuel_percent_2        = field<SystemsBlock, double>  ("fuel_percent_2");
inline constexpr auto fuel_flow             = field<SystemsBlock, int32_t> ("fuel_flow");
inline constexpr auto fuel_capacity_1       = field<SystemsBlock, double>  ("fuel_capacity_1");
inline constexpr auto fuel_capacity_2       = field<SystemsBlock, double>  ("fuel_capacity_2");
inline constexpr auto endurance_hours       = field<SystemsBlock, int32_t> ("endurance_hours");
inline constexpr auto endurance_minutes     = field<SystemsBlock, int32_t> ("endurance_minutes");
inline constexpr auto balance_watch_2       = field<SystemsBlock, uint8_t> ("balance_watch_2");
inline constexpr auto balance_watch_1       = field<SystemsBlock, uint8_t> ("balance_watch_1");
inline constexpr auto fuel_weight_start     = field<SystemsBlock, int32_t> ("fuel_weight_start");
inline constexpr auto source1_enable        = field<SystemsBlock, uint8_t> ("source1_enable");
inline constexpr auto source1_reading       = field<SystemsBlock, int32_t> ("source1_reading");
inline constexpr auto source1_output        = field<SystemsBlock, double>  ("source1_output");
inline constexpr auto source2_enable        = field<SystemsBlock, uint8_t> ("source2_enable");
inline constexpr auto source2_reading       = field<SystemsBlock, int32_t> ("source2_reading");
inline constexpr auto source2_output        = field<SystemsBlock, double>  ("source2_output");
inline constexpr auto source2_connect       = field<SystemsBlock, uint8_t> ("source2_connect");
inline constexpr auto supply_ok             = field<SystemsBlock, int32_t> ("supply_ok");
inline constexpr auto token325_alert_1      = field<SystemsBlock, uint8_t> ("token325_alert_1");
inline constexpr auto token325_alert_2      = field<SystemsBlock, uint8_t> ("token325_alert_2");
inline constexpr auto supply_low_alert      = field<SystemsBlock, uint8_t> ("supply_low_alert");
inline constexpr auto source2_off_alert     = field<SystemsBlock, uint8_t> ("source2_off_alert");
inline constexpr auto source2_offline_alert = field<SystemsBlock, uint8_t> ("source2_offline_alert");
inline constexpr auto source1_off_alert     = field<SystemsBlock, uint8_t> ("source1_off_alert");
inline constexpr auto fuel_low_alert_1      = field<SystemsBlock, uint8_t> ("fuel_low_alert_1");
inline constexpr auto fuel_low_alert_2      = field<SystemsBlock, uint8_t> ("fuel_low_alert_2");
inline constexpr auto balance_ok_2          = field<SystemsBlock, uint8_t> ("balance_ok_2");
inline constexpr auto balance_ok_1          = field<SystemsBlock, uint8_t> ("balance_ok_1");
inline constexpr auto alert_latch_b         = field<SystemsBlock, uint8_t> ("alert_latch_b");
inline constexpr auto alert_latch_a         = field<SystemsBlock, uint8_t> ("alert_latch_a");
inline constexpr auto gps_present           = field<SystemsBlock, uint8_t> ("gps_present");
inline constexpr auto gps_com_view          = field<SystemsBlock, uint32_t>("gps_com_view");
inline constexpr auto gps_pgr_view          = field<SystemsBlock, uint32_t>("gps_pgr_view");
inline constexpr auto token60_copy          = field<SystemsBlock, uint8_t> ("token60_copy");
inline constexpr auto lateral_mode          = field<SystemsBlock, int32_t> ("lateral_mode");
inline constexpr auto preset_value          = field<SystemsBlock, int32_t> ("preset_value");
inline constexpr auto preset_text           = field<SystemsBlock, char>    ("preset_text");
inline constexpr auto repeat_request        = field<SystemsBlock, int32_t> ("repeat_request");
inline constexpr auto server_installed      = field<SystemsBlock, int32_t> ("server_installed");
inline constexpr auto HubservAccum          = field<SystemsBlock, uint32_t>("HubservAccum");
}  // namespace sb

namespace gps {
inline constexpr auto steering_flag         = field<GpsComBlock, int32_t> ("steering_flag");
inline constexpr auto power_off_flag        = field<GpsComBlock, int32_t> ("power_off_flag");
}  // namespace gps

}  // namespace systems
