// cpu_features: the x86 instruction sets the kernels use that this
// processor has, asked once (the first call) and kept. SSE2 is every
// x86-64 processor's, and nearly every one that runs i386 programs has it,
// though i386's baseline doesn't promise it. BMI1 and BMI2 (shifts by a
// register's count without CL, bit fields cut in one step) come with AVX2
// on every processor known to have it; the AVX2 and AVX-512 paths ask for
// them too, since their deflate is built for them.
#pragma once

enum : unsigned { x86_sse2 = 1u << 0, x86_avx2 = 1u << 1, x86_avx512bw = 1u << 2, x86_bmi2 = 1u << 3 };

unsigned x86_cpu_features();
