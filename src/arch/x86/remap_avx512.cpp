// remap_avx512: the blocks of remap/remap_blocks.h at 64 bytes, compiled
// with AVX-512BW for this file alone, run only where the processor has it
// (arch/x86/kernels_x86.h).
#include "arch/x86/remap_x86.h"

#include "arch/x86/vector_avx512.h"
#include "remap/remap_blocks.h"

std::size_t remap_blocks_avx512(unsigned char *data, std::size_t bytes, byte_map map, int channels)
{
    return remap_blocks_for<avx512_ops>(data, bytes, map, channels);
}
