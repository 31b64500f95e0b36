// png_deflate_avx2: the encode loop built with AVX2's bucket kernels
// (png_deflate_avx2.h), this file alone compiled for AVX2.
#include "arch/x86/png_deflate_avx2.h"
#include "arch/x86/png_deflate_x86.h"
#include "png/png_deflate_encode.h"


void png_deflate_avx2_kernels(kernel_table *table)
{
    set_deflate_kernels<avx2_bucket_kernels>(table);
}
