// kernels_x86: x86-64's paths (arch/kernels.h), one for each instruction
// set: SSE2, which every x86-64 processor has; AVX2; AVX-512 (its BW part,
// for bytes), which takes AVX2's filters. Whether the processor runs each,
// and its table.
#pragma once

struct kernel_table;

bool x86_avx2_runs();
bool x86_avx512_runs();
void x86_sse2_kernels(kernel_table *table);
void x86_avx2_kernels(kernel_table *table);
void x86_avx512_kernels(kernel_table *table);
