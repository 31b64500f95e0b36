// kernels_generic: the generic path's table (see kernels_generic.h); built
// for the target's baseline, since it is asked on processors that can't
// run the kernels.
#include "arch/generic/kernels_generic.h"

#include <bit>

#include "arch/kernels.h"
#ifdef PIXREMAP_ARM_NEON_BY_HWCAP
#include "arch/arm/cpu_features.h"
#endif

bool generic_kernels_run()
{
#ifdef PIXREMAP_ARM_NEON_BY_HWCAP
    return (arm_cpu_features() & arm_neon) != 0;
#else
    return std::endian::native == std::endian::little;
#endif
}

void generic_kernels(kernel_table *table)
{
    table->remap_blocks = remap_blocks_generic;
    table->filter_costs = png_filter_costs_generic;
    table->filter_row = png_filter_row_generic;
    png_deflate_generic_kernels(table);
}
