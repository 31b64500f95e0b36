// load: see load.h. How the decoder is confined, in full (README.md's
// "Files from anywhere" tells users what it means for them):
//
// The parent opens the file (so that a missing or unreadable file is
// reported with the system's reason), maps shared memory for the pixels and
// opens a pipe for the child's reports, sets SIGCHLD to its default (a
// caller that ignores it would have the kernel reap the child, and its end
// would be lost), and forks. The child:
//
//   1. confines itself (confine.h): it dies with its parent and ends at
//      once if the parent is already gone; no core dumps, no capabilities,
//      a fixed processor-time limit, and a seccomp filter under which it
//      may only read the input, write its reports, manage its own memory
//      (never executable), set its processor-time and address-space limits
//      within the hard limits it has and exit; any other system call kills
//      it with SIGSYS;
//   2. reads the first MiB and from it the size the file declares, and
//      limits its memory and processor time in proportion (budget.h; the
//      header is reported to the parent, which works out the same budget
//      to enforce and explain it);
//   3. decodes, copies the pixels into the shared memory and reports the
//      image's size: the size the decoder made, which may be larger than
//      the header's (a PNG's transparent colour adds an alpha channel).
//
// Memory running out in the child outside the decoder's own allocations
// (its input buffer, a message) is reported as "Out of memory" by the
// new-handler, which ends the child: nothing there throws, since the first
// exception would set up the unwinder with calls the filter forbids.
//
// The parent reads the reports until the pipe closes, watching the child's
// processor time as it goes: at the budget's soft limit it kills the child
// itself, so that the budget holds where the system refuses to set limits.
// Then it collects the child, and keeps the part of the shared memory that
// holds the image: the pixels are not copied through the pipe, and the
// parent never holds a second copy of them. The shared memory is reserved
// at the largest size the decoder can produce, 2 GiB (less where an
// address-space limit won't allow that), and costs only the pages the image
// fills; it is an anonymous mapping rather than a memory file, so that a
// file-size limit meant for the outputs can't stop the hand-back. Once the
// header is read, the child cuts its own view of it to the declared image,
// leaving the rest of the address space to the decoder, and grows the view
// again (mremap, over the same shared pages) if the decoded image is
// larger. Nothing the child says is trusted beyond what can be checked: the
// sizes must be an image with pixels and 1 to 4 channels that the
// reservation holds and the decoder's memory budget allowed, and the
// child's words are shown only as printable text (report.h).
#include "decode/load.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "decode/budget.h"
#include "decode/codec.h"
#include "decode/confine.h"
#include "decode/open_path.h"
#include "decode/report.h"
#include "image.h"

namespace {

// Whole pages, as the shared memory is kept and released.
std::size_t page_rounded(std::size_t size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// Maps the pages of [start, start + size) in one call, `how` being
// MADV_POPULATE_READ or _WRITE; a kernel without these does nothing, and
// the pages come a fault at a time as before.
void prefault(void *start, std::size_t size, int how)
{
    madvise(start, page_rounded(size), how);
}

// The child's report pipe, for its new-handler, which is given no context:
// set once in the child, before anything can run out of memory.
int report_fd_for_new_handler = -1;

void report_out_of_memory()
{
    send_failure(report_fd_for_new_handler, out_of_memory_words);
}

// The shared memory that hands the image back, reserved before the fork.
struct reservation {
    unsigned char *memory = nullptr;  // null where nothing could be mapped
    std::size_t size = 0;
    reservation_limit limit = reservation_limit::pixremap;  // what set the size
};

// Reserves the hand-back at the largest image the decoder can make, or,
// under an address-space limit (ulimit -v) or where the machine can't map
// that much, less, an eighth at a time, until it fits with the decoder's
// fixed allowance beside it, for the decoder to start in: the more room
// there is, the larger it is. The decoder cuts it to the image the file
// declares, and refuses an image larger than it. Null memory, with errno
// set, where not even 16 MiB can be mapped.
reservation reserve_hand_back()
{
    reservation hand_back;
    for (std::size_t size = decoder_largest_image; size >= (16u << 20); size = page_rounded(size - size / 8)) {
        void *memory = mmap(nullptr, size + decoder_memory_allowance, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory != MAP_FAILED) {
            hand_back.memory = static_cast<unsigned char *>(memory);
            hand_back.size = size;
            munmap(hand_back.memory + size, decoder_memory_allowance);
            break;
        }
    }
    if (hand_back.memory && hand_back.size < decoder_largest_image) {
        rlimit address_space = {RLIM_INFINITY, RLIM_INFINITY};
        getrlimit(RLIMIT_AS, &address_space);
        hand_back.limit = address_space.rlim_cur != RLIM_INFINITY ? reservation_limit::address_space_limit
                                                                  : reservation_limit::machine;
    }
    return hand_back;
}

// The child's view of the hand-back, once the header is read: cut to the
// image the file declares (at least a page, which the view grows from if
// the decoder makes more), so that the rest of the address space (under a
// limit, all there is) is the decoder's to work in; all of the reservation
// where the size is unknown. A declared image larger than the reservation
// is refused here, before any decoding.
std::size_t view_for(const reservation &hand_back, const image_header *declared, int report_fd)
{
    if (!declared)
        return hand_back.size;
    const std::uint64_t image =
        image_samples(declared->width, declared->height, std::clamp(declared->channels, 1, 4));
    if (image > hand_back.size)
        send_failure(report_fd, unmappable_words(image, hand_back.size, hand_back.limit).c_str());
    const std::size_t kept = page_rounded(std::max<std::size_t>(static_cast<std::size_t>(image), 1));
    if (kept >= hand_back.size)
        return hand_back.size;
    munmap(hand_back.memory + kept, hand_back.size - kept);
    return kept;
}

// Copies the decoded image into the hand-back. The image the decoder made
// may be larger than the one the header declares: a PNG with a transparent
// colour (tRNS) gains an alpha channel, and a bitmap's colour masks can add
// one. The view grows to it, over the same shared memory, as far as the
// reservation goes.
void hand_back_image(const reservation &hand_back, std::size_t view, const unsigned char *pixels,
                     std::uint64_t size, int report_fd)
{
    if (size > hand_back.size)
        send_failure(report_fd, unmappable_words(size, hand_back.size, hand_back.limit).c_str());
    unsigned char *shared = hand_back.memory;
    if (size > view) {
        void *grown = mremap(shared, view, page_rounded(static_cast<std::size_t>(size)), MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            send_failure(report_fd, hand_back_words(size, errno).c_str());
        shared = static_cast<unsigned char *>(grown);
    }
    // The shared pages made in one call rather than a fault each as the
    // copy reaches them (where the kernel can: Linux 5.14 on).
    prefault(shared, static_cast<std::size_t>(size), MADV_POPULATE_WRITE);
    std::memcpy(shared, pixels, static_cast<std::size_t>(size));
}

// What the child does once it exists: confine, read the header, decode,
// hand back. Never returns.
[[noreturn]] void decode_and_hand_back(int input_fd, bool seekable, const reservation &hand_back, int report_fd,
                                       pid_t parent, const rlimit &run_time)
{
    report_fd_for_new_handler = report_fd;
    std::set_new_handler(report_out_of_memory);
    // Named apart from the tool in ps, top and profiles.
    prctl(PR_SET_NAME, "pixremap-decode");
    if (!confine_decoder(input_fd, report_fd, parent, run_time))
        send_failure(report_fd, unconfined_words);

    decode_input in;
    decode_from_file(&in, input_fd, seekable);
    std::string reason;
    if (!decode_begin(&in, &reason))
        send_failure(report_fd, reason.c_str());

    decoder_report report;
    report.kind = report_kind::header_read;
    report.sized = decode_header(&in, &report.header);
    const std::uint64_t reach = decode_header_reach(in);
    const image_header *declared = report.sized ? &report.header : nullptr;
    const std::size_t view = view_for(hand_back, declared, report_fd);
    const decoder_budget budget = decoder_budget_for(declared, run_time);
    codec_limit_memory(decoder_memory_budget(declared));
    limit_decoder(budget);
    send_report(report_fd, report);

    int width = 0, height = 0, channels = 0;
    unsigned char *pixels = decode_pixels(&in, &width, &height, &channels, &reason);
    if (!pixels && !declared && reason == out_of_memory_words)
        reason = unsized_words(reach);
    if (!pixels)
        send_failure(report_fd, reason.c_str());
    hand_back_image(hand_back, view, pixels, image_samples(width, height, channels), report_fd);

    report = decoder_report{};
    report.kind = report_kind::image_ready;
    report.width = width;
    report.height = height;
    report.channels = channels;
    send_report(report_fd, report);
    _exit(0);
}

// The processor seconds the kernel has counted for a process, by its
// clock, or -1. Asked with the system call itself where there is one: the C
// library's clock_gettime may be wrapped by a preloaded library that fakes
// the time (libfaketime adds its offset to every clock, a process's
// processor clock included), and a decoder would then seem to have run out
// of time before it started. The call's time is two 64-bit fields: the
// 32-bit machines' clock_gettime64, everyone else's clock_gettime.
double seconds_used(clockid_t clock)
{
    struct {
        std::int64_t seconds, nanoseconds;
    } counted;
#if defined(SYS_clock_gettime64)
    const long call = SYS_clock_gettime64;
#else
    const long call = SYS_clock_gettime;
    static_assert(sizeof(long) == sizeof(std::int64_t), "clock_gettime's time is two longs");
#endif
    if (syscall(call, clock, &counted) == 0)
        return static_cast<double>(counted.seconds) + static_cast<double>(counted.nanoseconds) / 1e9;
    // A kernel without the call (or a filter that refuses it): the C
    // library's, which knows another way.
    timespec used;
    if (clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// How long to wait for a report before looking at the child's processor
// time again: it can't use more than the time that passes.
int milliseconds_until(double seconds)
{
    return static_cast<int>(std::min(seconds * 1000 + 1, double{INT_MAX}));
}

// Reads the child's reports until it closes the pipe, kills it (SIGKILL)
// once it has used the processor time of its limit, and collects it. The
// kernel stops it there too, where the child could set the limit; this
// holds where it couldn't. `header` gets the size the file declared,
// `last` the final report, `end` how the child ended.
void watch_decoder(pid_t pid, int report_fd, const rlimit &run_time, decoder_report *header,
                   decoder_report *last, decoder_end *end)
{
    clockid_t clock;
    const bool clocked = clock_getcpuclockid(pid, &clock) == 0;
    end->time = decoder_first_time_limit(run_time);
    for (;;) {
        int timeout = -1;
        const double used = clocked && !end->stopped_for_time ? seconds_used(clock) : -1;
        if (used >= static_cast<double>(end->time.soft)) {
            kill(pid, SIGKILL);
            end->stopped_for_time = true;
        } else if (used >= 0) {
            timeout = milliseconds_until(static_cast<double>(end->time.soft) - used);
        }
        pollfd ready = {report_fd, POLLIN, 0};
        const int n_ready = poll(&ready, 1, timeout);
        if (n_ready == 0 || (n_ready < 0 && errno == EINTR))
            continue;
        decoder_report report;
        const ssize_t n = read(report_fd, &report, sizeof report);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (n != static_cast<ssize_t>(sizeof report))
            continue;  // not a report this program writes
        if (report.kind == report_kind::header_read) {
            *header = report;
            end->time = decoder_budget_for(report.sized ? &report.header : nullptr, run_time).time;
        } else {
            *last = report;
        }
    }
    int status = 0;
    rusage usage = {};
    pid_t collected;
    while ((collected = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    end->collected = collected == pid;
    end->wait_error = end->collected ? 0 : errno;
    end->status = status;
    end->processor_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Forks the decoder over the open input, with the reserved hand-back and
// the report pipe, and watches it to its end (watch_decoder); the pipe's
// writing end is closed here once the child has it. False, with errno
// set, where no child could be made.
bool run_decoder(int fd, bool seekable, const reservation &hand_back, int pipe_fds[2], decoder_report *header,
                 decoder_report *last, decoder_end *end)
{
    // The run's own processor-time limit (ulimit -t), which the budget
    // never passes; unlimited where the system won't say.
    rlimit run_time = {RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(RLIMIT_CPU, &run_time);
    struct sigaction default_action = {}, caller_action;
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &default_action, &caller_action);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        decode_and_hand_back(fd, seekable, hand_back, pipe_fds[1], parent, run_time);
    }
    const int fork_error = errno;
    close(pipe_fds[1]);
    pipe_fds[1] = -1;
    if (pid > 0)
        watch_decoder(pid, pipe_fds[0], run_time, header, last, end);
    sigaction(SIGCHLD, &caller_action, nullptr);
    errno = fork_error;
    return pid > 0;
}

// Whether the child's image is refused, and why: the child is held to the
// image it says it made, one that has pixels and 1 to 4 channels, fits the
// shared memory, and could have been made within the memory the decoder
// was allowed for the size the header declared.
bool refused(const decoder_report &image, const decoder_report &header, std::size_t reserved, refused_image *why)
{
    const std::uint64_t size = image_samples(image.width, image.height, image.channels);
    if (image.width <= 0 || image.height <= 0)
        *why = refused_image::no_pixels;
    else if (image.channels < 1 || image.channels > 4)
        *why = refused_image::no_png_channels;
    else if (size > reserved)
        *why = refused_image::past_reservation;
    else if (size > decoder_memory_budget(header.sized ? &header.header : nullptr))
        *why = refused_image::past_memory_budget;
    else
        return false;
    return true;
}

} // namespace

unsigned char *load_image(const char *path, int *width, int *height, int *channels,
                          std::string *reason)
{
    int fd = open_any_length(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    const int error = fd < 0                  ? errno
                      : fstat(fd, &st) != 0   ? errno
                      : S_ISDIR(st.st_mode)   ? EISDIR
                                              : 0;
    reservation hand_back;
    int pipe_fds[2] = {-1, -1};
    // Each descriptor closed once, here or on the way out.
    const auto close_all = [&] {
        for (int *open_fd : {&fd, &pipe_fds[0], &pipe_fds[1]})
            if (*open_fd >= 0) {
                close(*open_fd);
                *open_fd = -1;
            }
    };
    const auto give_up = [&](const std::string &why) -> unsigned char * {
        *reason = why;
        close_all();
        if (hand_back.memory)
            munmap(hand_back.memory, hand_back.size);
        return nullptr;
    };
    if (error)
        return give_up(std::strerror(error));
    hand_back = reserve_hand_back();
    if (!hand_back.memory || pipe2(pipe_fds, O_CLOEXEC) != 0)
        return give_up(start_words(errno));

    decoder_report header, last;
    decoder_end end;
    if (!run_decoder(fd, S_ISREG(st.st_mode), hand_back, pipe_fds, &header, &last, &end))
        return give_up(start_words(errno));
    close_all();

    if (last.kind == report_kind::failed)
        return give_up(failure_words(last));
    if (last.kind != report_kind::image_ready || !end.collected || !WIFEXITED(end.status) ||
        WEXITSTATUS(end.status) != 0)
        return give_up(end_words(end));
    refused_image why;
    if (refused(last, header, hand_back.size, &why))
        return give_up(refusal_words(last, why, hand_back.size));

    const std::uint64_t size = image_samples(last.width, last.height, last.channels);
    const std::size_t kept = page_rounded(static_cast<std::size_t>(size));
    if (kept < hand_back.size)
        munmap(hand_back.memory + kept, hand_back.size - kept);
    // The child's pages mapped here in one call, not a fault each as the
    // first pass reaches them.
    prefault(hand_back.memory, kept, MADV_POPULATE_READ);
    *width = last.width;
    *height = last.height;
    *channels = last.channels;
    return hand_back.memory;
}

void release_image(unsigned char *pixels, int width, int height, int channels)
{
    munmap(pixels, page_rounded(static_cast<std::size_t>(image_samples(width, height, channels))));
}
