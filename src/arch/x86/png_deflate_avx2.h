// png_deflate_avx2: the match search's kernels (png/png_deflate_kernels.h)
// with AVX2: a bucket's 16 slots compared 8 at a time, each mask's bits
// taken straight from the lanes, and positions hashed 8 at a time. The
// AVX-512 form takes its hashing as it is. Only for files compiled for AVX2.
#pragma once

#include <immintrin.h>

#include "arch/x86/png_deflate_sse2.h"

namespace {

struct avx2_bucket_kernels {
    static constexpr bool moves_halves = true;

    // A lane's top bit is its slot's: eight slots from each half.
    [[gnu::always_inline, gnu::target("avx2")]] static unsigned slots(__m256i low, __m256i high)
    {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
               static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
    }

    [[gnu::always_inline, gnu::target("avx2")]] static candidates
    compare_bucket(const png_deflate_bucket &b, unsigned count, std::int32_t lowest, std::uint32_t head)
    {
        const __m256i lowest8 = _mm256_set1_epi32(lowest);
        const __m256i head8 = _mm256_set1_epi32(static_cast<int>(head));
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.position));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.position + 8));
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.head));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.head + 8));
        // Out of reach (all ones) or the bits where the heads differ: zero
        // in all 32 bits agrees in four bytes, in the low 24 in three.
        const __m256i out0 = _mm256_cmpgt_epi32(lowest8, p0), out1 = _mm256_cmpgt_epi32(lowest8, p1);
        const __m256i d0 = _mm256_or_si256(out0, _mm256_xor_si256(h0, head8));
        const __m256i d1 = _mm256_or_si256(out1, _mm256_xor_si256(h1, head8));
        const __m256i zero = _mm256_setzero_si256();
        const auto agree = [&](__m256i low, __m256i high) {
            return slots(_mm256_cmpeq_epi32(low, zero), _mm256_cmpeq_epi32(high, zero));
        };
        const unsigned filled = (1u << count) - 1;
        candidates c;
        c.reach = ~slots(out0, out1) & filled;
        c.three = agree(_mm256_slli_epi32(d0, 8), _mm256_slli_epi32(d1, 8)) & filled;
        c.four = agree(d0, d1) & filled;
        return c;
    }

    // The bytes of positions p to p + 7 for one shuffle (spread) to put
    // each one's three bytes in its 32-bit lane: the 8 bytes from p in the
    // low half, from p + 4 in the high half. The AVX-512 form takes two.
    [[gnu::always_inline, gnu::target("avx2")]] static __m256i eight_positions(const unsigned char *p)
    {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 4));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }

    [[gnu::always_inline, gnu::target("avx2")]] static __m256i spread()
    {
        return _mm256_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1, 0, 1, 2, -1, 1, 2, 3, -1, 2, 3,
                                4, -1, 3, 4, 5, -1);
    }

    // Eight at a time: one shuffle, stb_hash's steps on the 32-bit lanes,
    // the lanes narrowed to 16 bits in order.
    [[gnu::target("avx2")]] static void hash_positions(const unsigned char *w, std::size_t from, std::size_t to,
                                                       std::uint16_t *hashes)
    {
        std::size_t k = from;
        for (; k + 8 <= to; k += 8) {
            using lanes = std::uint32_t __attribute__((vector_size(32)));
            auto h = reinterpret_cast<lanes>(_mm256_shuffle_epi8(eight_positions(w + k), spread()));
            stb_hash_steps(h);
            const auto packed = reinterpret_cast<__m256i>(h);
            const __m256i narrowed = _mm256_permute4x64_epi64(_mm256_packus_epi32(packed, packed), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(hashes + (k - from)), _mm256_castsi256_si128(narrowed));
        }
        sse2_bucket_kernels::hash_positions(w, k, to, hashes + (k - from));
    }
};

} // namespace
