// png_deflate_avx512: the match search's bucket compare
// (png/png_deflate_kernels.h) with AVX-512, comparing all 16 slots at once
// into mask registers, the filled slots and the reach applied by the
// compares themselves, and positions hashed 16 at a time; the encode loop
// built with them, this file alone compiled for AVX-512.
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

    // Sixteen at a time, as AVX2's eight: two halves of AVX2's bytes, its
    // shuffle in each, stb_hash's steps, narrowed in order.
    [[gnu::target("avx512bw")]] static void hash_positions(const unsigned char *w, std::size_t from,
                                                           std::size_t to, std::uint16_t *hashes)
    {
        const auto both = [](__m256i low, __m256i high) {
            return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
        };
        // (Masked forms: GCC 12 warns falsely inside the plain ones.)
        const __m512i spread16 = _mm512_maskz_broadcast_i32x4(0xffff, _mm256_castsi256_si128(spread()));
        std::size_t k = from;
        for (; k + 16 <= to; k += 16) {
            using lanes = std::uint32_t __attribute__((vector_size(64)));
            const __m512i bytes = both(eight_positions(w + k), eight_positions(w + k + 8));
            auto h = reinterpret_cast<lanes>(_mm512_shuffle_epi8(bytes, spread16));
            stb_hash_steps(h);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(hashes + (k - from)),
                                _mm512_maskz_cvtepi32_epi16(0xffff, reinterpret_cast<__m512i>(h)));
        }
        avx2_bucket_kernels::hash_positions(w, k, to, hashes + (k - from));
    }
};

} // namespace

void png_deflate_avx512_kernels(kernel_table *table)
{
    set_deflate_kernels<avx512_bucket_kernels>(table);
}
