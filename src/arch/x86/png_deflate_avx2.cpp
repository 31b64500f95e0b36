// png_deflate_avx2: the match search's bucket compare
// (png/png_deflate_kernels.h) with AVX2, comparing a bucket's 16 slots 8 at
// a time and taking each mask's bits straight from the lanes, SSE2's
// hashing as it is (the hashes are a small share of the work); the encode
// loop built with them, this file alone compiled for AVX2.
#include <immintrin.h>

#include "arch/x86/png_deflate_sse2.h"
#include "arch/x86/png_deflate_x86.h"
#include "png/png_deflate_encode.h"

namespace {

struct avx2_bucket_kernels : sse2_bucket_kernels {
    // A lane's top bit is its slot's: eight slots from each half.
    [[gnu::always_inline, gnu::target("avx2")]] static unsigned slots(__m256i low, __m256i high)
    {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
               static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
    }

    [[gnu::always_inline, gnu::target("avx2")]] static candidates
    compare_bucket(const png_deflate_bucket &b, unsigned count, std::int32_t lowest, std::uint32_t head)
    {
        const __m256i floor = _mm256_set1_epi32(lowest - 1);
        const __m256i four = _mm256_set1_epi32(static_cast<int>(head));
        const __m256i low3 = _mm256_set1_epi32(0x00ffffff);
        const __m256i three = _mm256_and_si256(four, low3);
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.position));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.position + 8));
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.head));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.head + 8));
        const __m256i r0 = _mm256_cmpgt_epi32(p0, floor), r1 = _mm256_cmpgt_epi32(p1, floor);
        // The reach applied before the masks are taken, so that where the
        // reach itself isn't asked for (all but the end of the data) it
        // isn't taken.
        const unsigned filled = (1u << count) - 1;
        candidates c;
        c.reach = slots(r0, r1) & filled;
        c.three = slots(_mm256_and_si256(r0, _mm256_cmpeq_epi32(_mm256_and_si256(h0, low3), three)),
                        _mm256_and_si256(r1, _mm256_cmpeq_epi32(_mm256_and_si256(h1, low3), three))) &
                  filled;
        c.four = slots(_mm256_and_si256(r0, _mm256_cmpeq_epi32(h0, four)),
                       _mm256_and_si256(r1, _mm256_cmpeq_epi32(h1, four))) &
                 filled;
        return c;
    }
};

} // namespace

void png_deflate_avx2_kernels(kernel_table *table)
{
    set_deflate_kernels<avx2_bucket_kernels>(table);
}
