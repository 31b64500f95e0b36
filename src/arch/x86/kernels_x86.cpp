// kernels_x86: see kernels_x86.h. Built for the target's baseline (x86-64's,
// or i386's, without SSE2): it is asked on processors without the sets.
#include "arch/x86/kernels_x86.h"

#include "arch/kernels.h"
#include "arch/x86/cpu_features.h"
#include "arch/x86/png_deflate_x86.h"
#include "arch/x86/png_filter_x86.h"
#include "arch/x86/remap_x86.h"

namespace {

// AVX-512 pays for the digit map only: the bit map runs at memory speed
// with AVX2 already, and is slower at 64 bytes, where it blends in alpha.
std::size_t remap_blocks_widest(unsigned char *data, std::size_t bytes, byte_map map, int channels)
{
    switch (map) {
    case byte_map::digit: return remap_blocks_avx512(data, bytes, map, channels);
    case byte_map::bit: return remap_blocks_avx2(data, bytes, map, channels);
    }
    return 0;
}

} // namespace

namespace {

bool has(unsigned sets)
{
    return (x86_cpu_features() & sets) == sets;
}

} // namespace

bool x86_sse2_runs()
{
    return has(x86_sse2);
}

bool x86_avx2_runs()
{
    return has(x86_sse2 | x86_avx2 | x86_bmi2);
}

bool x86_avx512_runs()
{
    return has(x86_sse2 | x86_avx2 | x86_bmi2 | x86_avx512bw);
}

void x86_sse2_kernels(kernel_table *table)
{
    table->remap_blocks = remap_blocks_sse2;
    table->filter_costs = png_filter_costs_sse2;
    table->filter_row = png_filter_row_sse2;
    png_deflate_sse2_kernels(table);
}

void x86_avx2_kernels(kernel_table *table)
{
    table->remap_blocks = remap_blocks_avx2;
    table->filter_costs = png_filter_costs_avx2;
    table->filter_row = png_filter_row_avx2;
    png_deflate_avx2_kernels(table);
}

void x86_avx512_kernels(kernel_table *table)
{
    table->remap_blocks = remap_blocks_widest;
    table->filter_costs = png_filter_costs_avx2;
    table->filter_row = png_filter_row_avx2;
    png_deflate_avx512_kernels(table);
}
