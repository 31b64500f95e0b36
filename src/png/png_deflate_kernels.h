// png_deflate_kernels: the two small kernels at the heart of png_deflate's
// match search, in their portable form; a path of kernels (arch/kernels.h)
// may give them a form of its own, a struct with the same two functions
// and `moves_halves` (whether half a bucket's array, 32 bytes, is one
// vector move on the path, so that the encode loop moves it without a
// branch), which it builds the encode loop with (png_deflate_encode.h)
// and the tests hold to this one.
//
// compare_bucket(b, count, lowest, head): three masks over the `count`
// filled slots of bucket b, whose positions ascend from slot 0 (the oldest)
// as the buckets keep them, bit j for slot j (the highest set bit is the
// newest position): `reach`, those at or after position `lowest`; of them
// `three` and `four`, those whose first 3 and first 4 bytes (as first_four
// reads them) are those of `head`.
//
// hash_positions(w, from, to, hashes): stb_image_write's hash of the 3
// bytes at each position from `from` to `to` of w, into hashes[0 ...]; it
// may read up to 8 bytes past `to`.
//
// The kernels have internal linkage, so that a form compiled for one
// instruction set never stands in for another.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// stb_image_write's hash buckets at its quality 8 (png_deflate.cpp gives
// its rules): 16384 of them, each keeping 16 positions.
constexpr int deflate_bucket_count = 16384;
constexpr int deflate_bucket_size = 16;

// One bucket: its positions, oldest first, and the first four bytes of the
// data at each; aligned to a cache line, each half of each array to 32
// bytes (png_deflate_encode.h moves them whole).
struct alignas(64) png_deflate_bucket {
    std::int32_t position[deflate_bucket_size];
    std::uint32_t head[deflate_bucket_size];
};

// compare_bucket's masks.
struct candidates {
    unsigned reach, three, four;
};

struct kernel_table;
// Sets a path's table to the portable form's deflate kernels
// (png_deflate.cpp builds the encode loop with them).
void png_deflate_portable_kernels(kernel_table *table);

namespace {

// stb_image_write's hash steps, on a 32-bit value or on each 32-bit lane
// of a vector, in place, and their bucket. (In place: a vector returned by
// value would have no set ABI on targets without vector registers.)
template <class T>
[[gnu::always_inline]] inline void stb_hash_steps(T &hash)
{
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    hash &= deflate_bucket_count - 1;
}

// stb_image_write's hash of the 3 bytes at p, into its 16384 buckets.
[[gnu::always_inline]] inline std::uint32_t stb_hash(const unsigned char *p)
{
    std::uint32_t hash = p[0] + (p[1] << 8) + (p[2] << 16);
    stb_hash_steps(hash);
    return hash;
}

// The first four bytes at p as one value, the first byte lowest, whatever
// the machine's byte order: the form the buckets keep them in.
[[gnu::always_inline]] inline std::uint32_t first_four(const unsigned char *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// The masks as compared over all 16 slots, cut to the `count` filled ones
// and, for three and four, to those in reach.
[[gnu::always_inline]] inline candidates in_filled_reach(candidates c, unsigned count)
{
    const unsigned filled = (1u << count) - 1;
    c.reach &= filled;
    c.three &= c.reach;
    c.four &= c.reach;
    return c;
}

struct portable_bucket_kernels {
    static constexpr bool moves_halves = false;

    // The buckets keep their positions in ascending order, so those in
    // reach are the newest few (in a photograph, three or four of a full
    // bucket's 16 for RGB, twice that for RGBA): the walk goes down from
    // the newest and stops at the first out of reach, comparing only the
    // heads of those it passed.
    // (Comparing the newest four without a branch, or all 16 two to a
    // 64-bit word, takes more instructions than the walk's mispredicted
    // exits cost: callgrind's counts.)
    [[gnu::always_inline]] static candidates compare_bucket(const png_deflate_bucket &b, unsigned count,
                                                            std::int32_t lowest, std::uint32_t head)
    {
        candidates c = {0, 0, 0};
        for (unsigned j = count; j-- > 0 && b.position[j] >= lowest;) {
            const std::uint32_t differ = b.head[j] ^ head;
            c.reach |= 1u << j;
            c.three |= static_cast<unsigned>((differ & 0x00ffffff) == 0) << j;
            c.four |= static_cast<unsigned>(differ == 0) << j;
        }
        return c;
    }

    static void hash_positions(const unsigned char *w, std::size_t from, std::size_t to,
                               std::uint16_t *hashes)
    {
        for (std::size_t k = from; k < to; ++k)
            hashes[k - from] = static_cast<std::uint16_t>(stb_hash(w + k));
    }
};

} // namespace
