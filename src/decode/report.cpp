// report: see report.h.
#include "decode/report.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "printable.h"

namespace {

// Rounds up to whole mebibytes, so any nonzero size shows as at least 1 MiB: 1 byte gives "1 MiB",
// 1048577 bytes gives "2 MiB", and zero gives "0 MiB".
std::string mebibytes(std::uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// "signal 11, Segmentation fault": the number this machine gives the
// signal, and its description.
std::string signal_text(int sig)
{
    // strsignal may return null, and then only the number is shown, as in "signal 11".
    const char *description = strsignal(sig);
    return "signal " + std::to_string(sig) + (description ? std::string(", ") + description : "");
}

// The signals only a fault of the decoder's own raises (or the C library,
// for a failed check: abort), which a file can cause. SIGSYS, from the
// filter, is worded apart.
bool raised_by_a_fault(int sig)
{
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
        return true;
    default:
        return false;
    }
}

// Singular only for exactly one: 1 gives "1 second", 0 gives "0 seconds".
std::string seconds_text(std::uint64_t seconds)
{
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

void send_report(int fd, const decoder_report &report)
{
    // Retries a write interrupted by a signal; any other failure is dropped, and the parent then
    // words the outcome from how the child ended.
    while (write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

void send_failure(int fd, const char *reason)
{
    decoder_report report;
    report.kind = report_kind::failed;
    // Copies at most one byte less than the field holds, so a long reason is cut short and the
    // copy never writes the field's last byte.
    std::strncpy(report.reason, reason, sizeof report.reason - 1);
    send_report(fd, report);
    // Ends the child at once with status 1, without destructors or exit handlers, so every caller
    // can treat a failure as final; the parent keeps this report as the last one.
    _exit(1);
}

std::string failure_words(const decoder_report &report)
{
    // Reads the reason only up to the field's size, whether or not the child ended it there, and
    // shows only its printable text; an empty result gets a generic line.
    const std::string shown = printable(std::string_view(report.reason, strnlen(report.reason, sizeof report.reason)));
    return shown.empty() ? "the decoder failed" : shown;
}

std::string end_words(const decoder_end &end)
{
    if (!end.collected)
        return std::string("cannot learn how the decoder ended (") + std::strerror(end.wait_error) + ")";
    if (WIFEXITED(end.status))
        return "the decoder stopped without a result (exit status " + std::to_string(WEXITSTATUS(end.status)) + ")";
    // Past the two checks above, the child ended by a signal. The time checks come before SIGSYS
    // and the faults, so a kill the parent made for time, or SIGXCPU from the kernel, is worded as
    // running out of time.
    const int sig = WTERMSIG(end.status);
    // The kernel counts in ticks; a process killed at its hard limit has
    // used at least nearly that much.
    const bool out_of_time = sig == SIGXCPU || end.stopped_for_time ||
                             (sig == SIGKILL && end.processor_seconds + 0.5 >= static_cast<double>(end.time.hard));
    if (out_of_time && end.time.run_limited)
        return "the decoder was stopped by this run's processor-time limit (ulimit -t) after " +
               seconds_text(end.time.soft);
    if (out_of_time)
        return "the decoder was stopped after " + seconds_text(end.time.soft) +
               " of processor time on this file (it may be made to hang it)";
    if (sig == SIGSYS)
        return "the decoder was stopped for trying something outside its confinement (" + signal_text(sig) +
               "); the file may be an attack";
    if (raised_by_a_fault(sig))
        return "the decoder crashed on this file (" + signal_text(sig) + ")";
    // A SIGKILL that time doesn't explain came from outside the decoder.
    if (sig == SIGKILL)
        return "the decoder was killed (" + signal_text(sig) + "), possibly for lack of memory";
    return "the decoder was killed (" + signal_text(sig) + ")";
}

std::string refusal_words(const decoder_report &image, refused_image why, std::size_t reserved)
{
    std::string words = "the decoder handed back a " + std::to_string(image.width) + "x" +
                        std::to_string(image.height) + " image of " + std::to_string(image.channels) + " channels, ";
    // Every case returns; the trailing return covers a value outside the enumeration.
    switch (why) {
    case refused_image::no_pixels: return words + "which has no pixels";
    case refused_image::no_png_channels: return words + "which no PNG can hold";
    case refused_image::past_reservation: return words + "larger than the " + mebibytes(reserved) + " reserved for it";
    case refused_image::past_memory_budget: return words + "larger than the memory it was allowed";
    }
    return words;
}

std::string unmappable_words(std::uint64_t image, std::size_t reserved, reservation_limit limit)
{
    const std::string needs = "the image needs " + mebibytes(image) + ", more than the " + mebibytes(reserved);
    // Names what set the reservation's size in reserve_hand_back: its fixed largest image, ulimit
    // -v, or what the machine would map.
    switch (limit) {
    case reservation_limit::pixremap: return needs + " pixremap holds for one image";
    case reservation_limit::address_space_limit:
        return needs + " this run's address-space limit (ulimit -v) leaves for it";
    case reservation_limit::machine: return needs + " this machine could map for it";
    }
    return needs;
}

std::string hand_back_words(std::uint64_t image, int error)
{
    return "cannot hand back the image (" + mebibytes(image) + "): " + std::strerror(error);
}

std::string unsized_words(std::uint64_t reach)
{
    // For a decoder that ran out of memory with no size from the header: it had only the fixed
    // allowance.
    return "Out of memory: the image's size was not found in its first " + mebibytes(reach) +
           ", so the decoder had only the " + mebibytes(decoder_memory_allowance) + " any file gets";
}

std::string start_words(int error)
{
    return std::string("cannot start the decoder: ") + std::strerror(error);
}
