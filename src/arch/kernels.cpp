// kernels: see kernels.h.
#include "arch/kernels.h"

#include <cstdlib>
#include <cstring>

#include "arch/generic/kernels_generic.h"
#include "png/png_deflate_kernels.h"
#include "png/png_filter.h"
#ifdef PIXREMAP_ARM64
#include "arch/arm/remap_neon.h"
#endif
#ifdef PIXREMAP_X86
#include "arch/x86/kernels_x86.h"
#endif

namespace {

std::size_t remap_none(unsigned char *, std::size_t, byte_map, int) { return 0; }

bool always() { return true; }

// The portable loops: no block kernels for the pass, the filters' and the
// deflate's match search's portable forms.
void portable_kernels(kernel_table *table)
{
    table->remap_blocks = remap_none;
    png_filter_portable_kernels(table);
    png_deflate_portable_kernels(table);
}

constexpr kernel_path portable = {"portable", false, always, portable_kernels};
constexpr kernel_path generic = {"generic", true, generic_kernels_run, generic_kernels};

// Every path of this build, from the one the table prefers least to the one
// it prefers most.
constexpr kernel_path paths[] = {
#if defined(PIXREMAP_GENERIC_VECTORS) || defined(PIXREMAP_ARM_NEON_BY_HWCAP)
    portable, generic,
#else
    generic, portable,  // run here, but slower than the portable loops (kernels_generic.h)
#endif
#ifdef PIXREMAP_ARM64
    {"neon", true, always, neon_kernels},
#endif
#ifdef PIXREMAP_X86
    {"sse2", true, x86_sse2_runs, x86_sse2_kernels},
    {"avx2", true, x86_avx2_runs, x86_avx2_kernels},
    {"avx512", true, x86_avx512_runs, x86_avx512_kernels},
#endif
};

// The last path that runs here, or, in a build with the switch, the one
// PIXREMAP_KERNELS names if it runs.
const kernel_path &choose()
{
    const kernel_path *chosen = &paths[0];
    for (const kernel_path &path : paths)
        if (path.runs())
            chosen = &path;
#ifdef PIXREMAP_KERNEL_SWITCH
    if (const char *wanted = std::getenv("PIXREMAP_KERNELS"))
        for (const kernel_path &path : paths)
            if (std::strcmp(wanted, path.name) == 0 && path.runs())
                chosen = &path;
#endif
    return *chosen;
}

} // namespace

std::span<const kernel_path> kernel_paths()
{
    return paths;
}

kernel_table kernels_of(const kernel_path &path)
{
    kernel_table table;
    path.fill(&table);
    return table;
}

#ifdef PIXREMAP_KERNEL_SWITCH
namespace {

kernel_table switched_table;
bool switched = false;

} // namespace

void kernels_switch_to(const kernel_path &path)
{
    switched_table = kernels_of(path);
    switched = true;
}
#endif

const kernel_table &kernels()
{
    static const kernel_table table = kernels_of(choose());
#ifdef PIXREMAP_KERNEL_SWITCH
    if (switched)
        return switched_table;
#endif
    return table;
}
