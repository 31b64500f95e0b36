// png_deflate_generic: the match search's kernels (png/png_deflate_kernels.h)
// with GCC's vector extensions: a bucket's 16 positions and first bytes
// compared 4 at a time, the masks gathered into slot order by weighting
// each lane with its slot's bit, and positions hashed 4 at a time; lane
// values only, never their bytes, so they hold in either byte order.
// arm64's NEON form takes their hashing as it is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "png/png_deflate_kernels.h"

namespace {

struct generic_bucket_kernels {
    static constexpr bool moves_halves = false;

    typedef std::uint32_t u32x4 __attribute__((vector_size(16)));
    typedef std::int32_t i32x4 __attribute__((vector_size(16)));

    // All four lanes of v ORed together. (By reference: a vector passed
    // by value has no set ABI on targets without vector registers.)
    [[gnu::always_inline]] static std::uint32_t lanes_or(const u32x4 &lanes)
    {
        u32x4 v = lanes;
        v |= __builtin_shufflevector(v, v, 2, 3, 0, 1);
        v |= __builtin_shufflevector(v, v, 1, 0, 3, 2);
        return v[0];
    }

    // Each lane of a compare's result weighted with its slot's bit (lane l
    // of group k is slot 4k + l), the three and four masks gathered
    // together, in the low and high halves of one word: where the reach
    // itself isn't asked for (all but the end of the data) it isn't
    // gathered. Out of reach (all ones) is ORed into the bits where the
    // heads differ, so that no bits in all 32 agree in four bytes and
    // none in the low 24 in three.
    [[gnu::always_inline]] static candidates compare_bucket(const png_deflate_bucket &b, unsigned count,
                                                            std::int32_t lowest, std::uint32_t head)
    {
        const u32x4 weight = {1, 2, 4, 8};
        u32x4 reach = {0, 0, 0, 0}, three_four = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            i32x4 p;
            u32x4 h;
            std::memcpy(&p, b.position + 4 * k, sizeof p);
            std::memcpy(&h, b.head + 4 * k, sizeof h);
            const u32x4 out = reinterpret_cast<u32x4>(p < lowest);
            const u32x4 differ = out | (h ^ head);
            const u32x4 three = reinterpret_cast<u32x4>(differ << 8 == 0);
            const u32x4 four = reinterpret_cast<u32x4>(differ == 0);
            reach |= ~out & (weight << (4 * k));
            three_four |= (three & (weight << (4 * k))) | (four & (weight << (4 * k + 16)));
        }
        const unsigned filled = (1u << count) - 1;
        const std::uint32_t gathered = lanes_or(three_four);
        return {lanes_or(reach) & filled, gathered & filled, gathered >> 16 & filled};
    }

    static void hash_positions(const unsigned char *w, std::size_t from, std::size_t to,
                               std::uint16_t *hashes)
    {
        // Four at a time: stb_hash on 32-bit lanes. The six bytes of four
        // positions come from one 8-byte load, first byte lowest whatever
        // the byte order (first_four's rule), each lane its three bytes.
        std::size_t k = from;
        for (; k + 4 <= to; k += 4) {
            std::uint64_t bytes;
            std::memcpy(&bytes, w + k, sizeof bytes);
            if constexpr (std::endian::native == std::endian::big)
                bytes = __builtin_bswap64(bytes);
            u32x4 h = {static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(bytes >> 8),
                       static_cast<std::uint32_t>(bytes >> 16), static_cast<std::uint32_t>(bytes >> 24)};
            h &= 0x00ffffffu;
            stb_hash_steps(h);
            for (int j = 0; j < 4; ++j)
                hashes[k - from + j] = static_cast<std::uint16_t>(h[j]);
        }
        portable_bucket_kernels::hash_positions(w, k, to, hashes + (k - from));
    }
};

} // namespace
