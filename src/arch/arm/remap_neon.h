// remap_neon: arm64's path (arch/kernels.h): the pass's block kernel and
// the deflate's bucket compare with NEON's own instructions (see
// remap/remap_blocks.h for what a block kernel does), and the generic
// kernels for the rest, which compile to NEON as they stand. NEON is in
// arm64's baseline: the path always runs.
#pragma once

#include <cstddef>

#include "remap/remap.h"

struct kernel_table;

void neon_kernels(kernel_table *table);
// The deflate's encode loop with NEON's bucket compare (png_deflate_neon.cpp).
void png_deflate_neon_kernels(kernel_table *table);

std::size_t remap_blocks_neon(unsigned char *data, std::size_t bytes, byte_map map, int channels);
