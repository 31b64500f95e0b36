// png_deflate_avx512: the match search's bucket compare
// (png/png_deflate_kernels.h) with AVX-512, comparing all 16 slots at once
// into mask registers, the filled slots and the reach applied by the
// compares themselves, AVX2's hashing as it is; the encode loop built with
// them, this file alone compiled for AVX-512.
#include <immintrin.h>

#include "arch/x86/png_deflate_avx2.h"
#include "arch/x86/png_deflate_x86.h"
#include "png/png_deflate_encode.h"

namespace {

struct avx512_bucket_kernels : avx2_bucket_kernels {
    [[gnu::always_inline, gnu::target("avx512f")]] static candidates
    compare_bucket(const png_deflate_bucket &b, unsigned count, std::int32_t lowest, std::uint32_t head)
    {
        const __m512i positions = _mm512_loadu_si512(b.position);
        const __m512i differ = _mm512_xor_si512(_mm512_loadu_si512(b.head), _mm512_set1_epi32(static_cast<int>(head)));
        const auto filled = static_cast<__mmask16>((1u << count) - 1);
        const __mmask16 reach = _mm512_mask_cmpge_epi32_mask(filled, positions, _mm512_set1_epi32(lowest));
        // Agreeing in the first three bytes: no difference in the low 24
        // bits; in all four: none at all.
        const __mmask16 three = _mm512_mask_testn_epi32_mask(reach, differ, _mm512_set1_epi32(0x00ffffff));
        const __mmask16 four = _mm512_mask_testn_epi32_mask(three, differ, differ);
        return {reach, three, four};
    }
};

} // namespace

void png_deflate_avx512_kernels(kernel_table *table)
{
    set_deflate_kernels<avx512_bucket_kernels>(table);
}
