// cpu_features: see cpu_features.h.
#include "arch/x86/cpu_features.h"

namespace {

// Asks the processor once through GCC's builtins for a mask of the x86_* bits; x86_bmi2 is set
// only when both BMI1 and BMI2 are present.
unsigned ask_the_processor()
{
    // Fills in what __builtin_cpu_supports reads, so its answers hold even if asked before static
    // constructors run.
    __builtin_cpu_init();
    unsigned features = 0;
    if (__builtin_cpu_supports("sse2"))
        features |= x86_sse2;
    if (__builtin_cpu_supports("avx2"))
        features |= x86_avx2;
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        features |= x86_bmi2;
    if (__builtin_cpu_supports("avx512bw"))
        features |= x86_avx512bw;
    return features;
}

} // namespace

unsigned x86_cpu_features()
{
    // Asked on the first call only; C++ makes this static's first initialisation thread-safe.
    static const unsigned features = ask_the_processor();
    return features;
}
