// png_filter: see png_filter.h.
//
// A row is done in three parts: its first pixel and any bytes up to where a
// vector block can load the pixel to its left, one byte at a time; whole
// blocks, through the run's path of kernels (arch/kernels.h); and the
// bytes after the last whole block, one at a time. The portable path's
// kernels (below) are the one-byte arithmetic arranged to run fast, and
// take the whole rest of the row.
#include "png/png_filter.h"
#include "png/png_filter_internal.h"

#include <algorithm>
#include <cstdlib>

#include "arch/kernels.h"

namespace {

// The predictor of filter F (1-4) from a, b and c: the one place each is
// written, for the definition below and the portable kernels. Paeth by
// selects, so that a loop over bytes has no branch on the data.
template <int F>
[[gnu::always_inline]] inline int predicted(int a, int b, int c)
{
    if constexpr (F == 1)
        return a;
    else if constexpr (F == 2)
        return b;
    else if constexpr (F == 3)
        return (a + b) >> 1;
    else if constexpr (F == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int b_or_c = pb <= pc ? b : c;
        return pa <= pb && pa <= pc ? a : b_or_c;
    } else
        return 0;
}

// |byte| with a filtered byte taken as a signed char: its cost.
[[gnu::always_inline]] inline unsigned cost_of(int filtered)
{
    const int v = static_cast<signed char>(static_cast<unsigned char>(filtered));
    return static_cast<unsigned>(v < 0 ? -v : v);
}

unsigned char filter_byte(int filter, const unsigned char *row, const unsigned char *above,
                          int channels, std::size_t k)
{
    const int x = row[k];
    const int a = k >= static_cast<std::size_t>(channels) ? row[k - channels] : 0;
    const int b = above ? above[k] : 0;
    const int c = above && k >= static_cast<std::size_t>(channels) ? above[k - channels] : 0;
    int prediction = 0;
    switch (filter) {
    case 1: prediction = predicted<1>(a, b, c); break;
    case 2: prediction = predicted<2>(a, b, c); break;
    case 3: prediction = predicted<3>(a, b, c); break;
    case 4: prediction = predicted<4>(a, b, c); break;
    }
    return static_cast<unsigned char>(x - prediction);
}

void add_costs(const unsigned char *row, const unsigned char *above, std::size_t from,
               std::size_t to, int channels, std::uint64_t costs[5])
{
    for (std::size_t k = from; k < to; ++k)
        for (int f = 0; f < 5; ++f)
            costs[f] += cost_of(filter_byte(f, row, above, channels, k));
}

// Where the vector blocks may start: one pixel in, so that the bytes to
// the left can be loaded.
std::size_t first_block(std::size_t bytes, int channels)
{
    const auto one_pixel = static_cast<std::size_t>(channels);
    return bytes < one_pixel ? bytes : one_pixel;
}

// The portable path's kernels: the one-byte forms' arithmetic (predicted)
// with no switch and no branch on the data, a, b and c read once for all
// five filters, and the costs summed in 32-bit counters (each byte adds at most
// 128, so 2^24 bytes can't overflow one) between 64-bit totals. A fifth of
// the one-byte forms' instructions (callgrind), where GCC finds no vectors
// to make of them.
constexpr std::size_t cost_run = std::size_t{1} << 24;

template <bool has_above>
void costs_from(const unsigned char *row, const unsigned char *above, std::size_t start, std::size_t end,
                int channels, std::uint64_t costs[5])
{
    for (std::size_t k = start; k < end;) {
        const std::size_t run_end = k + std::min(cost_run, end - k);
        std::uint32_t sum[5] = {};
        for (; k < run_end; ++k) {
            const int x = row[k], a = row[k - channels];
            const int b = has_above ? above[k] : 0, c = has_above ? above[k - channels] : 0;
            sum[0] += cost_of(x);
            sum[1] += cost_of(x - predicted<1>(a, b, c));
            sum[2] += cost_of(x - predicted<2>(a, b, c));
            sum[3] += cost_of(x - predicted<3>(a, b, c));
            sum[4] += cost_of(x - predicted<4>(a, b, c));
        }
        for (int f = 0; f < 5; ++f)
            costs[f] += sum[f];
    }
}

template <int filter>
void row_from(const unsigned char *row, const unsigned char *above, std::size_t start, std::size_t end,
              int channels, unsigned char *out)
{
    for (std::size_t k = start; k < end; ++k) {
        const int x = row[k], a = row[k - channels];
        const int b = above ? above[k] : 0, c = above ? above[k - channels] : 0;
        out[k - start] = static_cast<unsigned char>(x - predicted<filter>(a, b, c));
    }
}

std::size_t filter_costs_portable(const unsigned char *row, const unsigned char *above, std::size_t start,
                                  std::size_t end, int channels, std::uint64_t costs[5])
{
    if (above)
        costs_from<true>(row, above, start, end, channels, costs);
    else
        costs_from<false>(row, above, start, end, channels, costs);
    return end;
}

std::size_t filter_row_portable(int filter, const unsigned char *row, const unsigned char *above,
                                std::size_t start, std::size_t end, int channels, unsigned char *out)
{
    switch (filter) {
    case 0: row_from<0>(row, above, start, end, channels, out); return end;
    case 1: row_from<1>(row, above, start, end, channels, out); return end;
    case 2: row_from<2>(row, above, start, end, channels, out); return end;
    case 3: row_from<3>(row, above, start, end, channels, out); return end;
    case 4: row_from<4>(row, above, start, end, channels, out); return end;
    }
    return start;
}

} // namespace

void png_filter_portable_kernels(kernel_table *table)
{
    table->filter_costs = filter_costs_portable;
    table->filter_row = filter_row_portable;
}

void png_filter_costs_scalar(const unsigned char *row, const unsigned char *above,
                             std::size_t bytes, int channels, std::uint64_t costs[5])
{
    for (int f = 0; f < 5; ++f)
        costs[f] = 0;
    add_costs(row, above, 0, bytes, channels, costs);
}

void png_filter_row_scalar(int filter, const unsigned char *row, const unsigned char *above,
                           std::size_t start, std::size_t end, int channels, unsigned char *out)
{
    for (std::size_t k = start; k < end; ++k)
        out[k - start] = filter_byte(filter, row, above, channels, k);
}

void png_filter_costs(const unsigned char *row, const unsigned char *above, std::size_t bytes,
                      int channels, std::uint64_t costs[5])
{
    for (int f = 0; f < 5; ++f)
        costs[f] = 0;
    std::size_t k = first_block(bytes, channels);
    add_costs(row, above, 0, k, channels, costs);
    k = kernels().filter_costs(row, above, k, bytes, channels, costs);
    add_costs(row, above, k, bytes, channels, costs);
}

void png_filter_row(int filter, const unsigned char *row, const unsigned char *above, std::size_t start,
                    std::size_t end, int channels, unsigned char *out)
{
    std::size_t k = start;
    const std::size_t vector_start = first_block(end, channels);
    if (k < vector_start) {
        png_filter_row_scalar(filter, row, above, k, vector_start, channels, out);
        k = vector_start;
    }
    k = kernels().filter_row(filter, row, above, k, end, channels, out + (k - start));
    png_filter_row_scalar(filter, row, above, k, end, channels, out + (k - start));
}
