// png_deflate_avx2: the match search's kernels (png/png_deflate_kernels.h)
// with AVX2: a bucket's 16 slots compared 8 at a time, each mask's bits
// taken straight from the lanes, and positions hashed 8 at a time. The
// AVX-512 form takes its hashing as it is. Only for files compiled for AVX2.
#pragma once

#include <immintrin.h>

#include "arch/x86/png_deflate_sse2.h"

namespace {

struct avx2_bucket_kernels {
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

    // Eight at a time: each 32-bit lane takes its position's three bytes
    // from the 8 bytes loaded for its half (one shuffle does all eight),
    // then stb_hash's steps; the lanes are narrowed to 16 bits in order.
    [[gnu::target("avx2")]] static void hash_positions(const unsigned char *w, std::size_t from, std::size_t to,
                                                       std::uint16_t *hashes)
    {
        const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1,
                                                0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1);
        std::size_t k = from;
        for (; k + 8 <= to; k += 8) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w + k));
            const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w + k + 4));
            using lanes = std::uint32_t __attribute__((vector_size(32)));
            auto h = reinterpret_cast<lanes>(
                _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread));
            stb_hash_steps(h);
            const auto packed = reinterpret_cast<__m256i>(h);
            const __m256i narrowed = _mm256_permute4x64_epi64(_mm256_packus_epi32(packed, packed), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(hashes + (k - from)), _mm256_castsi256_si128(narrowed));
        }
        sse2_bucket_kernels::hash_positions(w, k, to, hashes + (k - from));
    }
};

} // namespace
