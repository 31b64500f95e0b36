// A differential fuzz target for the PNG writer: the input is an image, and
// the PNG file pixremap's writer makes of it must be, byte for byte, the one
// stb_image_write makes, on every path of kernels this processor runs where
// the build has the kernel switch (arch/kernels.h; fuzz/run.sh's builds and
// the test builds do), so that one campaign holds them all and pays for
// stb_image_write once. Built with libFuzzer by fuzz/run.sh; the normal
// build links it with replay.cpp, and CTest runs it over every fixture,
// regression file and PngSuite image as raw bytes. The writer with a map
// on its rows (png_write.h, as the run's second output is made on two
// threads) must give the bytes it gives for the pixels mapped beforehand.
//
// The input: one byte for the channels (1 + its low 2 bits) and how many
// times the rest is repeated (1 + its high 6 bits, so that matches reach far
// back); two bytes for the width (1 to 4096); the rest, repeated, are the
// pixels, as many whole rows as they fill (a shorter width if they don't
// fill one).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arch/kernels.h"
#include "memory_png.h"
#include "remap/remap.h"
#include "stb_write.h"

namespace {

// stb_image_write takes about 4 bytes of memory and a quarter of a second
// per megabyte; larger images are cut to this.
constexpr std::size_t largest_image = 4u << 20;

// The paths to write each image on: every one that runs here, or, without
// the kernel switch, the one the run chose (null).
std::vector<const kernel_path *> paths_to_write()
{
    std::vector<const kernel_path *> paths;
#ifdef PIXREMAP_KERNEL_SWITCH
    for (const kernel_path &path : kernel_paths())
        if (path.runs())
            paths.push_back(&path);
#endif
    if (paths.empty())
        paths.push_back(nullptr);
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int channels = 1 + (data[0] & 3);
    const std::size_t repeats = 1 + (data[0] >> 2);
    int width = 1 + ((data[1] | data[2] << 8) & 4095);
    const std::uint8_t *seed = data + 3;
    const std::size_t seed_size = size - 3;

    std::vector<unsigned char> pixels;
    for (std::size_t k = 0; k < repeats && pixels.size() + seed_size <= largest_image; ++k)
        pixels.insert(pixels.end(), seed, seed + seed_size);
    const auto c = static_cast<std::size_t>(channels);
    if (pixels.size() < c)
        return 0;
    if (static_cast<std::size_t>(width) * c > pixels.size())
        width = static_cast<int>(pixels.size() / c);
    const int height = static_cast<int>(pixels.size() / (static_cast<std::size_t>(width) * c));

    // One writer scratch for every input, so that each image is also
    // written over what the ones before it left.
    static png_scratch *const scratch = png_scratch_make();
    int theirs_size = 0;
    unsigned char *theirs = reference_png(pixels.data(), width, height, channels, &theirs_size);
    static const std::vector<const kernel_path *> paths = paths_to_write();
    for (const kernel_path *path : paths) {
#ifdef PIXREMAP_KERNEL_SWITCH
        kernels_switch_to(*path);
#endif
        const std::string ours = png_in_memory(pixels.data(), width, height, channels, png_largest_idat, scratch);
        if (!theirs || ours.size() != static_cast<std::size_t>(theirs_size) ||
            std::memcmp(ours.data(), theirs, ours.size()) != 0) {
            std::fprintf(stderr, "fuzz_png_write: %dx%dx%d on the %s path: %zu bytes, stb_image_write's %d, not the same\n",
                         width, height, channels, path ? path->name : "chosen", ours.size(), theirs_size);
            std::abort();
        }
    }
    std::free(theirs);
    const std::string mapped_as_written =
        png_in_memory(pixels.data(), width, height, channels, png_largest_idat, scratch, bit_remap_rows);
    bit_remap_rows(pixels.data(), width, height, channels);
    if (mapped_as_written != png_in_memory(pixels.data(), width, height, channels, png_largest_idat, scratch)) {
        std::fprintf(stderr, "fuzz_png_write: %dx%dx%d: mapped as written, not as mapped before\n", width,
                     height, channels);
        std::abort();
    }
    return 0;
}
