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

    // Sixteen at a time, as AVX2's eight: the 8 bytes for each quarter's
    // four positions, one shuffle, stb_hash's steps, narrowed in order.
    [[gnu::target("avx512bw")]] static void hash_positions(const unsigned char *w, std::size_t from,
                                                           std::size_t to, std::uint16_t *hashes)
    {
        // (Masked forms throughout: GCC 12 warns falsely inside the plain ones.)
        const __m512i spread = _mm512_maskz_broadcast_i32x4(
            0xffff, _mm_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1));
        const auto eight = [](const unsigned char *p) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        };
        std::size_t k = from;
        for (; k + 16 <= to; k += 16) {
            const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(eight(w + k)), eight(w + k + 4), 1);
            const __m256i high =
                _mm256_inserti128_si256(_mm256_castsi128_si256(eight(w + k + 8)), eight(w + k + 12), 1);
            using lanes = std::uint32_t __attribute__((vector_size(64)));
            auto h = reinterpret_cast<lanes>(
                _mm512_shuffle_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1), spread));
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
