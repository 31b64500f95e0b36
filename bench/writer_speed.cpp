// writer_speed: the PNG writer alone, to memory, on every path of kernels
// this machine runs, the paths taken in turn round after round, so that a
// shared machine's slow spells fall on all of them alike.
//
//     writer_speed [--rounds N] IMAGE...        (N defaults to 15)
//
// For each image: loads it and makes the two outputs' pixels as the tool
// does (the digit map, then the bit map on a copy), then N rounds, each
// writing both outputs once with each path (in a build with the kernel
// switch, arch/kernels.h, every path that runs here or only the one
// PIXREMAP_KERNELS names; else the path this processor takes). Prints each
// path's best and median MB/s over the rounds (both outputs' pixels over
// the processor time this thread took for both) and whether every path
// gave the first path's bytes. The best of many rounds is what a busy
// machine lets through least disturbed; the median says how busy it was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "arch/kernels.h"
#include "decode/load.h"
#include "memory_png.h"
#include "png/png_write.h"
#include "remap/remap.h"

namespace {

double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The paths to time: each that runs here, or only the one PIXREMAP_KERNELS
// names (none if it names no path that runs here); without the kernel
// switch, the table as the processor chose it (null).
std::vector<const kernel_path *> timed_paths()
{
    std::vector<const kernel_path *> paths;
#ifdef PIXREMAP_KERNEL_SWITCH
    const char *const only = std::getenv("PIXREMAP_KERNELS");
    for (const kernel_path &path : kernel_paths())
        if (path.runs() && (!only || !*only || std::strcmp(only, path.name) == 0))
            paths.push_back(&path);
#else
    paths.push_back(nullptr);
#endif
    return paths;
}

// Both outputs written once with the table as it is: their processor time,
// or -1 if the writer failed.
double write_both(const unsigned char *const outputs[2], int w, int h, int c, png_scratch *scratch)
{
    const png_sink counted = {
        nullptr, [](void *, const unsigned char *, std::size_t) { return true; },
        [](void *, std::uint64_t, const unsigned char *, std::size_t) { return true; },
        [](void *, std::uint64_t) { return true; }};
    const double start = thread_seconds();
    for (int k = 0; k < 2; ++k)
        if (png_write(counted, outputs[k], w, h, c, scratch) != png_write_status::written)
            return -1;
    return thread_seconds() - start;
}

// What the rounds measured: each path's times, sorted, and whether every
// path wrote the first one's bytes (checked in the first round).
struct measured {
    std::vector<std::vector<double>> times;
    bool same = true;
};

measured time_rounds(const unsigned char *const outputs[2], int w, int h, int c, int rounds,
                     const std::vector<const kernel_path *> &paths, png_scratch *scratch)
{
    measured m;
    m.times.resize(paths.size());
    std::string expected[2];
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < paths.size(); ++p) {
#ifdef PIXREMAP_KERNEL_SWITCH
            kernels_switch_to(*paths[p]);
#endif
            for (int k = 0; k < 2 && round == 0; ++k) {
                const std::string bytes = png_in_memory(outputs[k], w, h, c, png_largest_idat, scratch);
                if (p == 0)
                    expected[k] = bytes;
                m.same = m.same && !bytes.empty() && bytes == expected[k];
            }
            m.times[p].push_back(write_both(outputs, w, h, c, scratch));
        }
    }
    for (std::vector<double> &t : m.times)
        std::sort(t.begin(), t.end());
    return m;
}

int report(const char *name, int rounds, const std::vector<const kernel_path *> &paths, png_scratch *scratch)
{
    std::string reason;
    int w = 0, h = 0, c = 0;
    unsigned char *first = load_image(name, &w, &h, &c, &reason);
    if (!first) {
        std::fprintf(stderr, "writer_speed: cannot read '%s': %s\n", name, reason.c_str());
        return 1;
    }
    const std::size_t size = static_cast<std::size_t>(w) * h * c;
    remap_pixels(first, w, h, c, byte_map::digit);
    std::vector<unsigned char> second(first, first + size);
    remap_pixels(second.data(), w, h, c, byte_map::bit);
    const unsigned char *const outputs[2] = {first, second.data()};
    const measured m = time_rounds(outputs, w, h, c, rounds, paths, scratch);
    release_image(first, w, h, c);
    std::printf("%s: %dx%d, %d channels, both outputs, %d rounds\n", name, w, h, c, rounds);
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const std::vector<double> &t = m.times[p];
        if (t.front() < 0) {
            std::fprintf(stderr, "writer_speed: %s: the writer failed\n", name);
            return 1;
        }
        const double mb = 2.0 * static_cast<double>(size) / 1e6;
        std::printf("  %-9s best %7.1f MB/s  median %7.1f MB/s\n", paths[p] ? paths[p]->name : "chosen",
                    mb / t.front(), mb / t[t.size() / 2]);
    }
    std::printf("  same bytes on every path: %s\n", m.same ? "yes" : "NO");
    return m.same ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1, rounds = 15;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: writer_speed [--rounds N] IMAGE...\n");
        return 2;
    }
    const std::vector<const kernel_path *> paths = timed_paths();
    if (paths.empty()) {
        std::fprintf(stderr, "writer_speed: PIXREMAP_KERNELS=%s: no path of that name runs here\n",
                     std::getenv("PIXREMAP_KERNELS"));
        return 2;
    }
    // One writer scratch for every image and path, as a run's two outputs share one.
    png_scratch *const scratch = png_scratch_make();
    if (!scratch) {
        std::fprintf(stderr, "writer_speed: no memory for the writer's scratch\n");
        return 1;
    }
    int status = 0;
    for (int i = first; i < argc; ++i)
        status |= report(argv[i], rounds, paths, scratch);
    png_scratch_free(scratch);
    return status;
}
