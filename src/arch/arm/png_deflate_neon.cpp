// png_deflate_neon: arm64's match-search bucket compare
// (png/png_deflate_kernels.h) with NEON's own instructions: the 16 slots'
// compares narrowed to a byte each in slot order (XTN), weighted with
// their bit and added across each half (ADDV) into the mask, where the
// generic form ORs weighted 32-bit lanes together; the generic form's
// hashing as it is. The encode loop is built here with them inlined.
#include <arm_neon.h>

#include "arch/arm/remap_neon.h"
#include "arch/generic/png_deflate_generic.h"
#include "png/png_deflate_encode.h"

namespace {

struct neon_bucket_kernels : generic_bucket_kernels {
    // Four compares' lanes (all ones or zeros), slot 4k + l in lane l of
    // the k-th, as one bit each of a 16-bit mask.
    [[gnu::always_inline]] static unsigned slots(uint32x4_t s0, uint32x4_t s1, uint32x4_t s2, uint32x4_t s3)
    {
        const uint8x16_t bytes = vcombine_u8(vmovn_u16(vcombine_u16(vmovn_u32(s0), vmovn_u32(s1))),
                                             vmovn_u16(vcombine_u16(vmovn_u32(s2), vmovn_u32(s3))));
        const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t bits = vandq_u8(bytes, weight);
        return static_cast<unsigned>(vaddv_u8(vget_low_u8(bits))) |
               static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
    }

    [[gnu::always_inline]] static candidates compare_bucket(const png_deflate_bucket &b, unsigned count,
                                                            std::int32_t lowest, std::uint32_t head)
    {
        const int32x4_t floor = vdupq_n_s32(lowest);
        const uint32x4_t four = vdupq_n_u32(head);
        const uint32x4_t low3 = vdupq_n_u32(0x00ffffff);
        const uint32x4_t three = vandq_u32(four, low3);
        uint32x4_t reach[4], agree3[4], agree4[4];
        for (int k = 0; k < 4; ++k) {
            const uint32x4_t h = vld1q_u32(b.head + 4 * k);
            reach[k] = vcgeq_s32(vld1q_s32(b.position + 4 * k), floor);
            agree3[k] = vandq_u32(reach[k], vceqq_u32(vandq_u32(h, low3), three));
            agree4[k] = vandq_u32(reach[k], vceqq_u32(h, four));
        }
        const unsigned filled = (1u << count) - 1;
        return {slots(reach[0], reach[1], reach[2], reach[3]) & filled,
                slots(agree3[0], agree3[1], agree3[2], agree3[3]) & filled,
                slots(agree4[0], agree4[1], agree4[2], agree4[3]) & filled};
    }
};

} // namespace

void png_deflate_neon_kernels(kernel_table *table)
{
    set_deflate_kernels<neon_bucket_kernels>(table);
}
