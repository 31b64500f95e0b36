// save: see save.h. The PNG writer's sink over an atomic file. The first
// bytes are gathered in memory, so that a small PNG, the whole of it, goes
// to the file in one write, its IDAT length and any restart in the stored
// form settled in memory; past that the sink writes as the bytes come. The
// file is opened only once there is something to write, and every write is
// checked (a full disk must not leave a cut-off PNG behind). An IDAT
// chunk's length that is already on disk is put in its place with a
// positioned write, which is why the file must be one that can seek.
#include "save.h"

#include <cstdlib>
#include <cstring>
#include <latch>
#include <system_error>
#include <thread>

#include "cpus.h"
#include "png/png_write.h"

namespace {

// What is gathered before the first write: the PNG of a 128x128 RGBA image
// that doesn't compress. Small enough to come from the heap, not a mapping
// of its own.
constexpr std::size_t gather = 64 << 10;

// Two threads from images of this many bytes (below, starting a thread
// and a second writer's memory cost more than they save), and for rows of
// at most this many, which the second writer holds twice, mapped.
constexpr std::size_t pair_smallest_image = 256 << 10;
constexpr std::size_t pair_longest_row = 1 << 20;

// The sink's context: the file, opened at the first write, and the bytes
// not yet written to it.
struct png_file {
    const char *name;
    atomic_file file;
    unsigned char *held;       // `gather` bytes, or null to write straight through
    std::size_t held_size;     // bytes held, which follow the file's first `written`
    std::uint64_t written;
};

bool write_through(png_file *f, const unsigned char *bytes, std::size_t size)
{
    if (f->file.error || (f->file.fd < 0 && !atomic_open(&f->file, f->name)))
        return false;
    f->written += size;
    return atomic_write(&f->file, bytes, size);
}

// Writes what is held.
bool flush_held(png_file *f)
{
    const std::size_t size = f->held_size;
    f->held_size = 0;
    return size == 0 || write_through(f, f->held, size);
}

bool file_write(void *context, const unsigned char *bytes, std::size_t size)
{
    auto *f = static_cast<png_file *>(context);
    if (f->held && f->held_size + size <= gather) {
        std::memcpy(f->held + f->held_size, bytes, size);
        f->held_size += size;
        return true;
    }
    return flush_held(f) && write_through(f, bytes, size);
}

bool file_rewrite(void *context, std::uint64_t offset, const unsigned char *bytes, std::size_t size)
{
    auto *f = static_cast<png_file *>(context);
    if (offset >= f->written) {
        std::memcpy(f->held + (offset - f->written), bytes, size);
        return true;
    }
    return atomic_write_at(&f->file, offset, bytes, size);
}

bool file_truncate(void *context, std::uint64_t size)
{
    auto *f = static_cast<png_file *>(context);
    if (size >= f->written) {
        f->held_size = static_cast<std::size_t>(size - f->written);
        return true;
    }
    f->held_size = 0;
    f->written = size;
    return atomic_truncate(&f->file, size);
}

// The PNG into the file, held bytes and all.
png_write_status write_png(png_file *f, const unsigned char *pixels, int width, int height, int channels,
                           png_scratch *scratch, png_row_map map)
{
    const png_sink sink = {f, file_write, file_rewrite, file_truncate};
    png_write_status status = png_write(sink, pixels, width, height, channels, scratch, map);
    if (status == png_write_status::written && !flush_held(f))
        status = png_write_status::sink_failed;
    std::free(f->held);
    f->held = nullptr;
    return status;
}

// The file named or dropped, as the writing went, and the reason unless it
// was replaced cleanly.
atomic_result finish(png_file *f, png_write_status status, bool sync_directory, std::string *reason)
{
    atomic_result result = atomic_result::kept_old;
    if (status == png_write_status::written)
        result = atomic_commit(&f->file, sync_directory);
    else
        atomic_abandon(&f->file);
    if (result == atomic_result::replaced)
        return result;
    const int error = f->file.error;
    *reason = status == png_write_status::out_of_memory ? "out of memory while encoding the PNG"
              : status == png_write_status::not_an_image ? "the image has no pixels"
              : error                                    ? std::strerror(error)
                                                         : "the PNG could not be written";
    if (result == atomic_result::replaced_unsynced)
        *reason += " (syncing the directory)";
    return result;
}

// Whether the test-only switch (builds with PIXREMAP_KERNEL_SWITCH, as
// arch/kernels.h's) names a number of threads: PIXREMAP_THREADS=1 or 2,
// whatever the machine and the image; 0 where it doesn't.
int threads_chosen()
{
#ifdef PIXREMAP_KERNEL_SWITCH
    if (const char *wanted = std::getenv("PIXREMAP_THREADS"))
        return std::strcmp(wanted, "1") == 0 ? 1 : std::strcmp(wanted, "2") == 0 ? 2 : 0;
#endif
    return 0;
}

} // namespace

atomic_result save_png(const char *name, const unsigned char *pixels, int width, int height,
                       int channels, png_scratch *scratch, std::string *reason, bool sync_directory)
{
    png_file f = {name, {}, static_cast<unsigned char *>(std::malloc(gather)), 0, 0};
    const png_write_status status = write_png(&f, pixels, width, height, channels, scratch, nullptr);
    return finish(&f, status, sync_directory, reason);
}

int save_threads(int width, int height, int channels)
{
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    if (width < 1 || height < 1 || row > pair_longest_row)
        return 1;
    if (const int chosen = threads_chosen())
        return chosen;
    if (row * static_cast<std::size_t>(height) < pair_smallest_image)
        return 1;
    return cpus_for_run() >= 2 ? 2 : 1;
}

void save_png_pair(const char *const names[2], const unsigned char *pixels, int width, int height,
                   int channels, png_row_map second_map, png_scratch *scratch,
                   atomic_result results[2], std::string reasons[2])
{
    png_file files[2];
    for (int k = 0; k < 2; ++k)
        files[k] = {names[k], {}, static_cast<unsigned char *>(std::malloc(gather)), 0, 0};
    png_scratch *second_scratch = png_scratch_make();
    png_write_status status[2];
    // The second file is synced on its own thread too, while the first
    // may still be written.
    const auto write_second = [&] {
        status[1] = write_png(&files[1], pixels, width, height, channels, second_scratch, second_map);
        if (status[1] == png_write_status::written && !atomic_sync(&files[1].file))
            status[1] = png_write_status::sink_failed;
    };
    // The second writer's thread blocks the signals before the files are
    // opened (atomic_file.h), and writes once they are.
    std::latch blocked(1), opened(1);
    std::thread second;
    try {
        second = std::thread([&] {
            atomic_block_signals();
            blocked.count_down();
            opened.wait();
            write_second();
        });
        blocked.wait();
    } catch (const std::system_error &) {
        // No thread to be had (a limit on processes): one after the other.
    }
    for (png_file &f : files)
        atomic_open(&f.file, f.name);  // a failure is kept in the file's error
    opened.count_down();
    status[0] = write_png(&files[0], pixels, width, height, channels, scratch, nullptr);
    results[0] = finish(&files[0], status[0], false, &reasons[0]);
    if (second.joinable())
        second.join();
    else
        write_second();
    results[1] = finish(&files[1], status[1], false, &reasons[1]);
    png_scratch_free(second_scratch);
}
