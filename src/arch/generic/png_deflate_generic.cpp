// png_deflate_generic: the encode loop (png/png_deflate_encode.h) built with
// the generic match-search kernels (png_deflate_generic.h) inlined.
#include "arch/generic/png_deflate_generic.h"

#include "arch/generic/kernels_generic.h"
#include "png/png_deflate_encode.h"

void png_deflate_generic_kernels(kernel_table *table)
{
    set_deflate_kernels<generic_bucket_kernels>(table);
}
