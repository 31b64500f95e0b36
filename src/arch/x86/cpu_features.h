// cpu_features: the x86 instruction sets the kernels use that this
// processor has, asked once (the first call) and kept. SSE2 is every
// x86-64 processor's, and nearly every one that runs i386 programs has it,
// though i386's baseline doesn't promise it.
#pragma once

enum : unsigned { x86_sse2 = 1u << 0, x86_avx2 = 1u << 1, x86_avx512bw = 1u << 2 };

unsigned x86_cpu_features();
