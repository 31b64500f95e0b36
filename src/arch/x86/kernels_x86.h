// kernels_x86: x86's paths (arch/kernels.h), on x86-64 and i386 alike, one
// for each instruction set: SSE2, which every x86-64 processor has and
// i386's baseline lacks; AVX2; AVX-512 (its BW part, for bytes), which
// takes AVX2's filters. Whether the processor runs each, and its table.
#pragma once

struct kernel_table;

bool x86_sse2_runs();
bool x86_avx2_runs();
bool x86_avx512_runs();
void x86_sse2_kernels(kernel_table *table);
void x86_avx2_kernels(kernel_table *table);
void x86_avx512_kernels(kernel_table *table);
