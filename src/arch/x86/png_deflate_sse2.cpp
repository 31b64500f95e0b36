// png_deflate_sse2: the encode loop built with SSE2's bucket kernels
// (png_deflate_sse2.h).
#include "arch/x86/png_deflate_sse2.h"
#include "arch/x86/png_deflate_x86.h"
#include "png/png_deflate_encode.h"

void png_deflate_sse2_kernels(kernel_table *table)
{
    set_deflate_kernels<sse2_bucket_kernels>(table);
}
