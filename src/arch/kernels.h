// kernels: the one table of the kernels a run uses, and the one list of the
// paths it is chosen from (after libdeflate's cpu_features and zlib-ng's
// functable). Every job asks the table, never the processor, and no job
// names a path.
//
//     const kernel_table &k = kernels();
//     done = k.remap_blocks(data, bytes, map, channels);
//
// A path is one set of kernels: the portable loops alone; the generic
// vector kernels (arch/generic/); arm64's NEON (arch/arm/); one of x86's
// instruction sets (arch/x86/). Each block kernel does the whole blocks it
// can and returns where it stopped (remap/remap_blocks.h,
// png/png_filter_blocks.h); the callers do the rest one byte at a time, so
// the portable path's block kernels do nothing. The deflate's encode loop
// is a template over a path's match-search kernels (png/png_deflate_encode.h),
// built in the path's own file with them inlined.
//
// kernel_paths() lists every path this build has. kernels() is the last of
// them that this processor runs (the list goes from the path the table
// prefers least to the one it prefers most), chosen on the first call. A
// build configured with PIXREMAP_KERNEL_SWITCH (test builds: test.sh's,
// never the package's) reads the variable PIXREMAP_KERNELS then: a path's
// name takes that path if it runs here, so that one machine runs every path
// it can end to end; the tests and bench/kernel_paths.sh go through the
// list.
//
// Adding a path: its folder's files, which give a function that fills its
// table; one row in kernel_paths()'s list (kernels.cpp); the lines of
// CMakeLists.txt that build the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "remap/remap.h"

struct png_deflate;
struct png_deflate_bucket;
struct candidates;

struct kernel_table {
    // The pass (remap/remap_blocks.h).
    std::size_t (*remap_blocks)(unsigned char *data, std::size_t bytes, byte_map map, int channels);
    // The row filters (png/png_filter_blocks.h).
    std::size_t (*filter_costs)(const unsigned char *row, const unsigned char *above, std::size_t start,
                                std::size_t end, int channels, std::uint64_t costs[5]);
    std::size_t (*filter_row)(int filter, const unsigned char *row, const unsigned char *above,
                              std::size_t start, std::size_t end, int channels, unsigned char *out);
    // The deflate's encode loop, with the path's match-search kernels
    // inlined (png/png_deflate_encode.h), and those kernels as functions,
    // for the tests (png/png_deflate_kernels.h).
    void (*deflate_encode)(png_deflate *z, std::size_t stop);
    candidates (*bucket_compare)(const png_deflate_bucket &b, unsigned count, std::int32_t lowest,
                                 std::uint32_t head);
    void (*bucket_hashes)(const unsigned char *w, std::size_t from, std::size_t to, std::uint16_t *hashes);
};

struct kernel_path {
    const char *name;         // as PIXREMAP_KERNELS names it
    bool vectors;             // whether its block kernels do anything (all but the portable loops)
    bool (*runs)();           // whether this processor runs it
    void (*fill)(kernel_table *table);  // its kernels (only for a path that runs)
};

std::span<const kernel_path> kernel_paths();
const kernel_table &kernels();

// A path's table, for the tests and benchmarks.
kernel_table kernels_of(const kernel_path &path);

#ifdef PIXREMAP_KERNEL_SWITCH
// Makes kernels() the table of `path` (one that runs here) from now on,
// for a fuzz target and a benchmark that write each input on every path;
// called with no other thread asking the table.
void kernels_switch_to(const kernel_path &path);
#endif
