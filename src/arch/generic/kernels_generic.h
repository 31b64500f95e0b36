// kernels_generic: the generic path (arch/kernels.h), its kernels written
// once with GCC's vector extensions (vector_generic.h), 16 bytes a block,
// doing what each instruction set's do, and held by the tests to the same
// definitions.
//
// The path runs on any little-endian machine, its lanes' order. The
// kernel table prefers it to the portable loops where the target's
// baseline has 16-byte vector registers (arm64's NEON, ppc64el's VSX,
// x86-64's SSE2 in a build without its own kernels: CMakeLists.txt sets
// PIXREMAP_GENERIC_VECTORS), and on armhf, whose baseline promises no
// NEON, where the processor has it (arch/arm/cpu_features.h): these files
// are built for NEON there. Elsewhere (i386 and armel, whose baselines have
// no vector unit, the MIPS pair) GCC lowers the vectors to plain code a
// lane at a time, slower than the one-byte loops it vectorises or unrolls
// itself: the path is tested there, never chosen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remap/remap.h"

struct kernel_table;

// Whether this machine runs the generic path, and its table.
bool generic_kernels_run();
void generic_kernels(kernel_table *table);

std::size_t remap_blocks_generic(unsigned char *data, std::size_t bytes, byte_map map, int channels);
std::size_t png_filter_costs_generic(const unsigned char *row, const unsigned char *above,
                                     std::size_t start, std::size_t end, int channels,
                                     std::uint64_t costs[5]);
std::size_t png_filter_row_generic(int filter, const unsigned char *row, const unsigned char *above,
                                   std::size_t start, std::size_t end, int channels, unsigned char *out);
void png_deflate_generic_kernels(kernel_table *table);
