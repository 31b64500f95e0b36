// png_deflate_x86: the deflate's kernels of each x86-64 instruction set,
// each set in a path's table by the file built for that set
// (png_deflate_sse2.cpp, png_deflate_avx2.cpp, png_deflate_avx512.cpp):
// the encode loop with the set's bucket kernels inlined, and those kernels.
#pragma once

struct kernel_table;

void png_deflate_sse2_kernels(kernel_table *table);
void png_deflate_avx2_kernels(kernel_table *table);
void png_deflate_avx512_kernels(kernel_table *table);
