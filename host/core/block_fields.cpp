// The SystemsBlock's fields by name: read whole, checked and written one
// at a time through the built-in shared-memory service.
#include "host/core/block_fields.h"

#include "host/core/host.h"
#include "host/core/numbers.h"
#include "platform/shm.h"

#include <cstring>

namespace panel {

namespace {

// Compares names exactly, case included, and returns a pointer into the field table itself, or
// null when no entry matches.
const systems::BlockField* find_field(const std::string& name)
{
    for (const systems::BlockField& f : systems::kSystemsBlockFields)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace

// Changes `out` only when it returns true; if the block is absent or cannot be mapped, the
// caller's bytes stay as they were.
bool read_systems_block(systems::SystemsBlock& out)
{
    const PlatformShm& shm = platform_shm_builtin;
    PlatformShmBlock* handle = shm.open_existing(systems::kSystemsBlockName);
    if (handle == nullptr) return false;
    void* view = shm.map(handle, systems::kSystemsBlockBytes);
    if (view != nullptr) std::memcpy(out.bytes, view, sizeof out.bytes);
    shm.unmap(view);
    shm.close(handle);
    return view != nullptr;
}

std::string check_block_field(const std::string& name, const std::string& value)
{
    const systems::BlockField* f = find_field(name);
    // An unknown name is arbitrary input, so it goes through shown_name; the messages below use
    // the name as given because it has matched a table entry by then.
    if (f == nullptr) return shown_name(name) + " is no field of the SystemsBlock";
    int64_t integer = 0;
    double number = 0;
    switch (f->type) {
    case systems::FieldType::U8:
        if (!parse_integer(value, 0, UINT8_MAX, integer)) return name + " takes a whole number from 0 to 255";
        break;
    case systems::FieldType::I32:
        if (!parse_integer(value, INT32_MIN, INT32_MAX, integer)) return name + " takes a 32-bit integer";
        break;
    case systems::FieldType::U32:
        if (!parse_integer(value, 0, UINT32_MAX, integer)) return name + " takes a whole number from 0 to 4294967295";
        break;
    case systems::FieldType::F64:
        if (!parse_value(value, number)) return name + " takes a number (decimal, 0x hexadecimal, nan, inf, -inf)";
        break;
    case systems::FieldType::Text:
        // One byte stays free for the terminating zero: a field of 16 bytes takes 15 characters,
        // and a value of 16 is refused.
        if (value.size() >= f->size)
            return name + " holds at most " + std::to_string(f->size - 1) + " characters";
        break;
    }
    return "";
}

// Runs the whole check before the block is opened, so a bad name or value is reported even when no
// block exists and leaves the block unchanged.
std::string write_block_field(const std::string& name, const std::string& value)
{
    const std::string bad = check_block_field(name, value);
    if (!bad.empty()) return bad;
    // The check has already returned for an unknown name, so this second lookup cannot give null.
    const systems::BlockField& f = *find_field(name);
    const PlatformShm& shm = platform_shm_builtin;
    PlatformShmBlock* handle = shm.open_existing(systems::kSystemsBlockName);
    if (handle == nullptr) return "no SystemsBlock exists (load hubserv or place backuphorizon first)";
    auto* view = static_cast<unsigned char*>(shm.map(handle, systems::kSystemsBlockBytes));
    if (view == nullptr) {
        shm.close(handle);
        return "the SystemsBlock cannot be mapped";
    }
    unsigned char* at = view + f.offset;
    int64_t integer = 0;
    double number = 0;
    // The value is parsed again, with the same limits as in check_block_field, so the parse
    // results are ignored and the narrowing casts lose nothing. Limits changed in one switch must
    // be changed in the other.
    switch (f.type) {
    case systems::FieldType::U8:
        (void)parse_integer(value, 0, UINT8_MAX, integer);
        systems::store_le<uint8_t>(at, static_cast<uint8_t>(integer));
        break;
    case systems::FieldType::I32:
        (void)parse_integer(value, INT32_MIN, INT32_MAX, integer);
        systems::store_le<int32_t>(at, static_cast<int32_t>(integer));
        break;
    case systems::FieldType::U32:
        (void)parse_integer(value, 0, UINT32_MAX, integer);
        systems::store_le<uint32_t>(at, static_cast<uint32_t>(integer));
        break;
    case systems::FieldType::F64:
        (void)parse_value(value, number);
        systems::store_le<double>(at, number);
        break;
    case systems::FieldType::Text:
        // Fills the whole field, so nothing of a longer earlier text remains: "AB" in an 8-byte
        // field becomes A, B and six zeros. The length check guarantees at least one zero.
        for (uint32_t i = 0; i < f.size; ++i) at[i] = i < value.size() ? static_cast<unsigned char>(value[i]) : 0;
        break;
    }
    shm.unmap(view);
    shm.close(handle);
    return "";
}

}  // namespace panel
