// The Windows module files of both architectures, read as files: each of the
// seventeen deliverables is a library exporting exactly Linkage and
// ImportTable by name, importing only the kernel library and the C runtime,
// without debug information, with its records as the deliverables table
// gives, and with one bitmap resource per picture of the Linux module, named
// by the picture's number, showing the same pixels.
#include "runtime/pictures.h"
#include "tests/common/deliverables.h"
#include "tests/windows/pe_image.h"

#include <elf.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// Reads the built PE modules as plain bytes, without loading them, and holds them against the
// deliverables table and the pictures in the Linux modules. The tests run once for each entry of
// kArchs; the fixture turns a module name into a path and a parsed image, and the tests follow the
// records from there by pointer size. For the pictures, one decoder reads the ELF note and another
// the bitmap resource, and both end in the same packed R G B rows, so that pixels compare byte by
// byte.
struct Arch { const char* name; const char* modules; uint16_t machine; bool pe32_plus; };

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the parameter.
void PrintTo(const Arch& arch, std::ostream* out) { *out << arch.name; }

// The machine numbers are those of the PE file header: 0x14C for 32-bit x86, 0x8664 for x64.
const Arch kArchs[] = {
    {"x86", WINDOWS_X86_MODULES_DIR, 0x14C, false},
    {"x64", WINDOWS_X64_MODULES_DIR, 0x8664, true},
};

// A file that cannot be opened gives an empty string, not an error; linux_pictures then returns an
// empty map, which its caller asserts against.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One picture as rows of R G B, top to bottom.
struct Rgb {
    // The depth is that of the stored picture and serves for comparison only; pixels holds three
    // bytes a pixel at any depth, with no padding between rows.
    uint32_t width = 0, height = 0, depth = 0;
    std::vector<unsigned char> pixels;
};

// The pictures a Linux module carries in its note, by number.
std::map<int32_t, Rgb> linux_pictures(const std::string& path)
{
    std::map<int32_t, Rgb> pictures;
    const std::string file = read_file(path);
    if (file.size() < sizeof(Elf64_Ehdr)) return pictures;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        // Stops at the first program header that would reach past the end of the file.
        if (eh.e_phoff + (i + 1) * sizeof ph > file.size()) break;
        std::memcpy(&ph, file.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type != PT_NOTE || ph.p_offset + ph.p_filesz > file.size()) continue;
        // A note starts with three 32-bit words, 12 bytes: name size, descriptor size, type. Name
        // and descriptor are each padded to four bytes, so a name of 5 bytes takes 8 and its
        // descriptor starts 20 bytes after the note.
        for (size_t at = ph.p_offset; at + 12 <= ph.p_offset + ph.p_filesz;) {
            uint32_t n[3];
            std::memcpy(n, file.data() + at, sizeof n);
            const size_t name_at = at + 12, desc_at = name_at + ((n[0] + 3u) & ~3u);
            // Moved on before the note is judged, so that the continue below goes to the next note
            // and does not read this one for ever.
            at = desc_at + ((n[1] + 3u) & ~3u);
            if (n[2] != PICTURE_NOTE_TYPE || desc_at + n[1] > file.size() ||
                std::string(file.data() + name_at) != PICTURE_NOTE_NAME)
                continue;
            const char* desc = file.data() + desc_at;
            PictureDirectory dir;
            std::memcpy(&dir, desc, sizeof dir);
            for (uint32_t k = 0; k < dir.count; ++k) {
                PictureEntry e;
                std::memcpy(&e, desc + sizeof dir + k * sizeof e, sizeof e);
                // Entry offsets count from the start of the descriptor, where the directory lies,
                // not from the start of the file.
                const auto* data = reinterpret_cast<const unsigned char*>(desc + e.offset);
                Rgb rgb{e.width, e.height, e.depth, {}};
                if (e.depth == 24) {
                    rgb.pixels.assign(data, data + size_t{e.width} * e.height * 3);
                } else {
                    for (size_t p = 0; p < size_t{e.width} * e.height; ++p) {
                        // A picture of another depth than 24 is a palette of 256 colours, 768
                        // bytes, followed by one index a pixel. Index 5 takes the colour at bytes
                        // 15 to 17.
                        const unsigned char* colour = data + 3 * data[256 * 3 + p];
                        rgb.pixels.insert(rgb.pixels.end(), colour, colour + 3);
                    }
                }
                pictures[e.id] = std::move(rgb);
            }
        }
    }
    return pictures;
}

// A bitmap resource (the bitmap without its file header) decoded by the
// bitmap reader of GdkPixbuf; depth from the resource's information header.
std::optional<Rgb> decode_bitmap_resource(const std::string& dib, std::string& error)
{
    if (dib.size() < 40) {
        error = "shorter than a bitmap information header";
        return std::nullopt;
    }
    uint32_t header_size, colours_used;
    uint16_t bit_count;
    std::memcpy(&header_size, dib.data(), 4);
    std::memcpy(&bit_count, dib.data() + 14, 2);
    std::memcpy(&colours_used, dib.data() + 32, 4);
    // Zero colours used means the full palette of the depth: at 8 bits that is 4 * 256 = 1024
    // bytes. Above 8 bits no palette is counted.
    const uint32_t palette = bit_count <= 8 ? 4u * (colours_used != 0 ? colours_used : 1u << bit_count) : 0u;
    // The file header a bitmap file has and a resource leaves out.
    std::string file = "BM";
    // Bitmap files store numbers low byte first, so the bytes are pushed in that order whatever
    // the host's own order.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(v >> (8 * i))); };
    put32(static_cast<uint32_t>(14 + dib.size()));
    put32(0);
    // Where the pixels start in the file: with a 40-byte header, 14 + 40 + 1024 = 1078 for a full
    // 8-bit palette and 54 for 24 bits.
    put32(14 + header_size + palette);
    file += dib;

    GError* failure = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &failure);
    if (loader == nullptr) {
        error = failure != nullptr ? failure->message : "no bitmap reader";
        if (failure != nullptr) g_error_free(failure);
        return std::nullopt;
    }
    // Closing ends the decoding and can still report an error. It is skipped when the write
    // failed, so failure is never set a second time over an error it already holds.
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.data()), file.size(), &failure) &&
              gdk_pixbuf_loader_close(loader, &failure);
    // The pixbuf belongs to the loader, so its pixels are copied out before the loader is released
    // below.
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<Rgb> rgb;
    if (pixbuf != nullptr) {
        // The depth comes from the resource's header, because the pixbuf holds 8 bits a channel
        // whatever the bitmap had.
        Rgb out{static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf)), static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf)),
                bit_count, {}};
        const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        // Goes by the stride, since rows may be padded: 5 pixels of 3 channels fill 15 bytes of a
        // row that may be 16 long. A fourth channel, if there is one, is left out.
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c) out.pixels.push_back(pixels[y * stride + x * channels + c]);
        rgb = std::move(out);
    } else {
        error = failure != nullptr ? failure->message : "not decoded";
    }
    if (failure != nullptr) g_error_free(failure);
    g_object_unref(loader);
    return rgb;
}

std::string lower(std::string s)
{
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class WindowsModuleFiles : public ::testing::TestWithParam<Arch> {
protected:
    std::string path(const char* module) const { return std::string(GetParam().modules) + "/" + module + ".gau"; }
    // An unreadable module is a failure that does not stop the test: the caller goes on with an
    // empty image, and its own checks may fail as well.
    test::PeImage image(const char* module) const
    {
        std::string error;
        auto pe = test::read_pe(read_file(path(module)), error);
        if (!pe) ADD_FAILURE() << path(module) << ": " << error;
        return pe.value_or(test::PeImage{});
    }
};

TEST_P(WindowsModuleFiles, ExactlyTheDeliverablesAreBuilt)
{
    std::set<std::string> built, expected;
    for (const auto& entry : std::filesystem::directory_iterator(GetParam().modules))
        if (entry.path().extension() == ".gau") built.insert(entry.path().stem().string());
    for (const test::Deliverable& d : test::kDeliverables) expected.insert(d.module);
    // Comparing whole sets makes a missing module and a surplus one fail alike.
    EXPECT_EQ(built, expected);
}

TEST_P(WindowsModuleFiles, LibraryOfItsArchitectureWithoutDebugInformation)
{
    for (const test::Deliverable& d : test::kDeliverables) {
        SCOPED_TRACE(d.module);
        const test::PeImage pe = image(d.module);
        EXPECT_EQ(pe.machine, GetParam().machine);
        EXPECT_EQ(pe.pe32_plus, GetParam().pe32_plus);
        EXPECT_NE(pe.characteristics & 0x2000u, 0u) << "not marked as a library";
        EXPECT_EQ(pe.symbol_table, 0u) << "carries a symbol table";
        EXPECT_EQ(pe.directory(6).size, 0u) << "carries a debug directory";
        // Matches at the start of the name only, which covers .debug_info, .debug_line and their
        // like.
        for (const test::PeSection& s : pe.sections) EXPECT_NE(s.name.rfind(".debug", 0), 0u) << s.name;
    }
}

TEST_P(WindowsModuleFiles, ExportsTheTwoRecordsByNameAndImportsKernelAndRuntimeOnly)
{
    const std::set<std::string> exports = {"ImportTable", "Linkage"};
    const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
    for (const test::Deliverable& d : test::kDeliverables) {
        SCOPED_TRACE(d.module);
        const test::PeImage pe = image(d.module);
        std::set<std::string> names;
        for (const auto& [name, rva] : test::pe_exports(pe)) names.insert(name);
        EXPECT_EQ(names, exports);
        // Names are lowered first, since Windows ignores case in library names and linkers write
        // them either way. The kernel library must be there; the C runtime may be absent.
        std::set<std::string> imports;
        for (const std::string& library : test::pe_imported_libraries(pe)) imports.insert(lower(library));
        EXPECT_EQ(imports.count("kernel32.dll"), 1u);
        for (const std::string& library : imports) EXPECT_EQ(allowed.count(library), 1u) << "imports " << library;
        EXPECT_EQ(pe.directory(13).size, 0u) << "has delayed imports";
    }
}

TEST_P(WindowsModuleFiles, RecordsAsTheDeliverablesTableGives)
{
    for (const test::Deliverable& d : test::kDeliverables) {
        SCOPED_TRACE(d.module);
        const test::PeImage pe = image(d.module);
        const auto exports = test::pe_exports(pe);
        // Asserted because the at() calls below would throw on a missing name.
        ASSERT_EQ(exports.count("Linkage"), 1u);
        ASSERT_EQ(exports.count("ImportTable"), 1u);
        const uint64_t ptr = pe.pointer_size();
        // Pointers in the file are absolute addresses for the preferred base; taking the base off
        // gives the offset that the image's lookups work with.
        const auto rva = [&](uint64_t address) { return address - pe.image_base; };
        // An address outside the image gives no value, which compares unequal to any number, so a
        // bad offset fails the check and nothing is read through null.
        auto u32 = [&](uint64_t at) -> std::optional<uint32_t> {
            const unsigned char* p = pe.at(at, 4);
            if (p == nullptr) return std::nullopt;
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        };
        // ModuleLinkage: id, init, deinit, flags, status, version, gauges.
        const uint64_t linkage = exports.at("Linkage");
        // The id is four bytes, but the next field starts a whole pointer further on, at 4 on x86
        // and at 8 on x64.
        EXPECT_EQ(u32(linkage), 19u);
        EXPECT_NE(pe.pointer_at(linkage + ptr).value_or(0), 0u);
        EXPECT_NE(pe.pointer_at(linkage + 2 * ptr).value_or(0), 0u);
        const uint64_t flags_at = linkage + 3 * ptr;
        EXPECT_EQ(u32(flags_at), 0u);
        EXPECT_EQ(u32(flags_at + 4), 0u);
        EXPECT_EQ(u32(flags_at + 8), d.version == 800 ? 0x800u : 0u);
        // The three words end 12 bytes after flags_at, and the pointer after them is aligned. On
        // x64 that is 24 + 12 = 36, rounded up to 40; on x86 it is 12 + 12 = 24, which stays.
        const uint64_t gauges = rva(pe.pointer_at((flags_at + 12 + ptr - 1) / ptr * ptr).value_or(0));
        const uint64_t header = rva(pe.pointer_at(gauges).value_or(0));
        // The gauge list ends with a null pointer, so a null second entry means one gauge.
        EXPECT_EQ(pe.pointer_at(gauges + ptr), 0u) << "exactly one gauge";

        // GaugeHeader: version, name, element list, seven routines, reserved,
        // width, height, host, mouse list, callback.
        EXPECT_EQ(u32(header), d.version);
        EXPECT_EQ(pe.text_at(rva(pe.pointer_at(header + ptr).value_or(0))), d.gauge_name);
        EXPECT_NE(pe.pointer_at(header + 2 * ptr).value_or(0), 0u) << "element list";
        // A gauge of version 610 has all seven routines set; for any other version all seven must
        // be null.
        for (uint64_t r = 0; r < 7; ++r)
            EXPECT_EQ(pe.pointer_at(header + (3 + r) * ptr).value_or(0) != 0, d.version == 610) << "routine " << r;
        // Three pointer-sized fields and seven routines come before the words: 40 bytes on x86, 80
        // on x64.
        const uint64_t words = header + 10 * ptr;
        EXPECT_EQ(u32(words), 0u);
        EXPECT_EQ(u32(words + 4), d.width);
        EXPECT_EQ(u32(words + 8), 0u);
        // Aligned as above: on x64 80 + 12 = 92 becomes 96, on x86 40 + 12 = 52 stays.
        const uint64_t host = (words + 12 + ptr - 1) / ptr * ptr;
        EXPECT_EQ(pe.pointer_at(host), 0u);
        EXPECT_EQ(pe.pointer_at(host + ptr).value_or(0) != 0, d.version == 800) << "mouse list";
        EXPECT_EQ(pe.pointer_at(host + 2 * ptr).value_or(0) != 0, d.version == 800) << "callback";

        // ImportTable: {15, none}, {0, none}.
        const uint64_t imports = exports.at("ImportTable");
        // An entry is a number padded to pointer size and a pointer, so the second entry starts
        // two pointers on: 8 bytes on x86, 16 on x64.
        EXPECT_EQ(u32(imports), 15u);
        EXPECT_EQ(pe.pointer_at(imports + ptr), 0u);
        EXPECT_EQ(u32(imports + 2 * ptr), 0u);
        EXPECT_EQ(pe.pointer_at(imports + 3 * ptr), 0u);
    }
}

TEST_P(WindowsModuleFiles, BitmapResourcesShowTheLinuxModulesPicturesPixelForPixel)
{
    size_t compared = 0;
    for (const test::Deliverable& d : test::kDeliverables) {
        SCOPED_TRACE(d.module);
        const std::map<int32_t, Rgb> pictures = linux_pictures(std::string(PANEL_MODULES_DIR) + "/" + d.module + ".gau");
        ASSERT_FALSE(pictures.empty()) << "the Linux module carries no pictures";
        std::set<int32_t> numbers;
        for (const test::PeResource& r : test::pe_resources(image(d.module))) {
            ASSERT_EQ(r.type, 2u) << "a resource other than a bitmap";
            ASSERT_FALSE(r.named) << "a bitmap named by a text";
            // Inserting also tells of a number used twice, which the comparison of sets at the end
            // could not show.
            EXPECT_TRUE(numbers.insert(static_cast<int32_t>(r.id)).second) << "bitmap " << r.id << " twice";
            const auto linux_picture = pictures.find(static_cast<int32_t>(r.id));
            ASSERT_NE(linux_picture, pictures.end()) << "bitmap " << r.id << " is no picture of the Linux module";
            std::string error;
            const std::optional<Rgb> decoded = decode_bitmap_resource(r.data, error);
            ASSERT_TRUE(decoded.has_value()) << "bitmap " << r.id << ": " << error;
            const Rgb& want = linux_picture->second;
            EXPECT_EQ(decoded->depth, want.depth) << "bitmap " << r.id;
            // Width and height end the test when they differ, because the pixel comparison below
            // runs to the end of the decoded pixels only and needs as many on the other side.
            ASSERT_EQ(decoded->width, want.width) << "bitmap " << r.id;
            ASSERT_EQ(decoded->height, want.height) << "bitmap " << r.id;
            const auto [got, expected] = std::mismatch(decoded->pixels.begin(), decoded->pixels.end(), want.pixels.begin());
            if (got != decoded->pixels.end()) {
                // Three bytes a pixel: in a picture 100 wide, byte 3700 belongs to pixel 1233,
                // reported as (33, 12).
                const size_t at = static_cast<size_t>(got - decoded->pixels.begin()) / 3;
                ADD_FAILURE() << "bitmap " << r.id << " differs first at (" << at % want.width << ", "
                              << at / want.width << ")";
            }
            ++compared;
        }
        std::set<int32_t> linux_numbers;
        for (const auto& [number, picture] : pictures) linux_numbers.insert(number);
        // The loop showed that every bitmap has its picture; this shows that no picture lacks its
        // bitmap.
        EXPECT_EQ(numbers, linux_numbers);
    }
    // Keeps the test from passing on too little: more than 17 over seventeen modules means that at
    // least one gave several pictures.
    EXPECT_GT(compared, 17u);
}

// The generator ends the test names in x86 or x64 in place of an index.
INSTANTIATE_TEST_SUITE_P(Arch, WindowsModuleFiles, ::testing::ValuesIn(kArchs),
                         [](const ::testing::TestParamInfo<Arch>& arch) { return std::string(arch.param.name); });

}  // namespace
