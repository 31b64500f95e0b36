/* fault_injection: a library the tests preload into pixremap (LD_PRELOAD)
   to make the system fail in ways a test can't arrange otherwise: a file
   system without unnamed files, a directory that can't be opened or
   synced, a process killed or signalled in the middle of writing an
   output. PIXREMAP_FAULTS lists the faults, separated by commas:

     no_tmpfile        open with O_TMPFILE fails with EOPNOTSUPP, as on a
                       file system that can't make unnamed files
     no_proc           /proc/self/fd/N can't be reached, as without /proc
     dir_unreadable    opening a directory to read it fails with EACCES,
                       as in a directory with mode 0333
     dir_sync_eio      fsync of a directory fails with EIO
     kill_on_write     the first write to an output file raises SIGKILL
     signal_on_write=N the first write to an output file raises signal N
     no_link           linkat fails with EPERM, as under a security module
                       that refuses links
     signal_on_link=N  the first linkat, once done, raises signal N
     map_limit=N       an anonymous mapping of more than N bytes fails with
                       ENOMEM, as where the machine has no more to give
     read_error=E@N    reading the input fails with errno E (EIO, EAGAIN,
                       ENOSPC or a number) once N bytes of it have been
                       read: a read that would pass byte N stops there, and
                       the next one fails, as a disk fails at a bad sector
     write_error=E@N   writing an output (write, not pwrite) fails so, once
                       N bytes of it have been written, as on a full disk
     no_threads        starting a thread fails with EAGAIN, as under a
                       limit on processes

   Output files are those opened with O_CREAT or O_TMPFILE, the input the
   file opened to read. Nothing else is changed; in the decoder process
   (which opens nothing) only the input's reads, and its offset is asked
   with lseek, which the decoder may call on it (a pipe's is counted). */
#define _GNU_SOURCE
/* Both open and open64 are wrapped, so neither may be renamed to the other. */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int has_fault(const char *name)
{
    const char *faults = getenv("PIXREMAP_FAULTS");
    const size_t length = strlen(name);
    for (const char *at = faults; at && *at;) {
        if (strncmp(at, name, length) == 0 && (at[length] == ',' || at[length] == '=' || !at[length]))
            return 1;
        at = strchr(at, ',');
        at = at ? at + 1 : NULL;
    }
    return 0;
}

/* Signals are sent with kill, as another process would send them: raise
   refuses the real-time signals the C library keeps for itself. */

/* The N of "name=N" among the faults, or 0. */
static int fault_number(const char *name)
{
    const char *faults = getenv("PIXREMAP_FAULTS");
    const char *at = faults ? strstr(faults, name) : NULL;
    return at ? atoi(at + strlen(name)) : 0;
}

/* The errno and offset of "name=E@N", or 0 where there is none. */
static int io_error(const char *name, long long *at)
{
    static const struct {
        const char *name;
        int number;
    } errors[] = {{"EIO@", EIO}, {"EAGAIN@", EAGAIN}, {"ENOSPC@", ENOSPC}};
    const char *faults = getenv("PIXREMAP_FAULTS");
    const char *spec = faults ? strstr(faults, name) : NULL;
    const char *offset = spec ? strchr(spec, '@') : NULL;
    if (!offset)
        return 0;
    spec += strlen(name);
    *at = atoll(offset + 1);
    for (size_t k = 0; k < sizeof errors / sizeof errors[0]; ++k)
        if (strncmp(spec, errors[k].name, strlen(errors[k].name)) == 0)
            return errors[k].number;
    return atoi(spec);
}

static int signal_to_raise(void)
{
    return has_fault("kill_on_write") ? SIGKILL : fault_number("signal_on_write=");
}

static char is_output[1024], is_input[1024];
static long long read_from_pipe[1024], written[1024];
static int raised;

/* The real calls, found once at load time, so that no lookup happens later
   (in the confined decoder, say). */
static int (*real_open)(const char *, int, ...), (*real_open64)(const char *, int, ...);
static int (*real_access)(const char *, int), (*real_fsync)(int);
static ssize_t (*real_write)(int, const void *, size_t), (*real_read)(int, void *, size_t);
static int (*real_linkat)(int, const char *, int, const char *, int);
static void *(*real_mmap)(void *, size_t, int, int, int, off_t);
static void *(*real_mmap64)(void *, size_t, int, int, int, off64_t);

__attribute__((constructor)) static void find_real_calls(void)
{
    real_open = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    real_open64 = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open64");
    real_access = (int (*)(const char *, int))dlsym(RTLD_NEXT, "access");
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    real_write = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    real_mmap = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    real_mmap64 = (void *(*)(void *, size_t, int, int, int, off64_t))dlsym(RTLD_NEXT, "mmap64");
    real_linkat = (int (*)(int, const char *, int, const char *, int))dlsym(RTLD_NEXT, "linkat");
}

static int faulty_open(int (*real)(const char *, int, ...), const char *path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && has_fault("no_tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if ((flags & O_TMPFILE) != O_TMPFILE && (flags & O_DIRECTORY) && (flags & O_ACCMODE) == O_RDONLY &&
        has_fault("dir_unreadable")) {
        errno = EACCES;
        return -1;
    }
    const int fd = real(path, flags, mode);
    if (fd >= 0 && fd < (int)sizeof is_output) {
        is_output[fd] = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
        is_input[fd] = (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_DIRECTORY | O_PATH));
        read_from_pipe[fd] = written[fd] = 0;
    }
    return fd;
}

#define OPEN_WRAPPER(name)                                                     \
    int name(const char *path, int flags, ...)                                 \
    {                                                                          \
        mode_t mode = 0;                                                       \
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {           \
            va_list args;                                                      \
            va_start(args, flags);                                             \
            mode = va_arg(args, mode_t);                                       \
            va_end(args);                                                      \
        }                                                                      \
        return faulty_open(real_##name, path, flags, mode);                    \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

/* What _FORTIFY_SOURCE makes of an open whose flags aren't constant (the
   input's): flags that take no mode. */
int __open_2(const char *path, int flags) { return faulty_open(real_open, path, flags, 0); }
int __open64_2(const char *path, int flags) { return faulty_open(real_open64, path, flags, 0); }

int access(const char *path, int how)
{
    if (strncmp(path, "/proc/self/fd/", 14) == 0 && has_fault("no_proc")) {
        errno = ENOENT;
        return -1;
    }
    return real_access(path, how);
}

int fsync(int fd)
{
    struct stat st;
    if (has_fault("dir_sync_eio") && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real_fsync(fd);
}

ssize_t write(int fd, const void *bytes, size_t size)
{
    if (fd < 0 || fd >= (int)sizeof is_output || !is_output[fd])
        return real_write(fd, bytes, size);
    if (!raised) {
        const int sig = signal_to_raise();
        if (sig) {
            raised = 1;
            kill(getpid(), sig);
        }
    }
    long long fails_at = 0;
    const int error = io_error("write_error=", &fails_at);
    if (error && written[fd] >= fails_at) {
        errno = error;
        return -1;
    }
    if (error && (long long)size > fails_at - written[fd])
        size = (size_t)(fails_at - written[fd]);
    const ssize_t n = real_write(fd, bytes, size);
    if (n > 0)
        written[fd] += n;
    return n;
}

static int past_map_limit(size_t length, int flags)
{
    const long long limit = (flags & MAP_ANONYMOUS) ? fault_number("map_limit=") : 0;
    return limit > 0 && (long long)length > limit;
}

/* Both mmap and mmap64 are wrapped, as open and open64 are. A sanitizer's
   runtime maps memory before this library's constructor has run, so the
   real calls are found here too where they aren't yet. */
#define MMAP_WRAPPER(name, offset_type)                                                                   \
    void *name(void *at, size_t length, int protection, int flags, int fd, offset_type offset)            \
    {                                                                                                     \
        if (past_map_limit(length, flags)) {                                                              \
            errno = ENOMEM;                                                                               \
            return MAP_FAILED;                                                                            \
        }                                                                                                 \
        if (!real_##name)                                                                                 \
            real_##name = (void *(*)(void *, size_t, int, int, int, offset_type))dlsym(RTLD_NEXT, #name); \
        return real_##name(at, length, protection, flags, fd, offset);                                    \
    }
MMAP_WRAPPER(mmap, off_t)
MMAP_WRAPPER(mmap64, off64_t)

ssize_t read(int fd, void *into, size_t size)
{
    long long fails_at = 0;
    const int error = fd >= 0 && fd < (int)sizeof is_input && is_input[fd] ? io_error("read_error=", &fails_at) : 0;
    if (!real_read)
        real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (!error)
        return real_read(fd, into, size);
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    const long long at = offset >= 0 ? (long long)offset : read_from_pipe[fd];
    if (at >= fails_at) {
        errno = error;
        return -1;
    }
    if ((long long)size > fails_at - at)
        size = (size_t)(fails_at - at);
    const ssize_t n = real_read(fd, into, size);
    if (n > 0 && offset < 0)
        read_from_pipe[fd] += n;
    return n;
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    static int linked;
    if (has_fault("no_link")) {
        errno = EPERM;
        return -1;
    }
    const int result = real_linkat(from_dir, from, to_dir, to, flags);
    const int sig = fault_number("signal_on_link=");
    if (sig && !linked++)
        kill(getpid(), sig);
    return result;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    static int (*real_pthread_create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    if (has_fault("no_threads"))
        return EAGAIN;
    if (!real_pthread_create)
        real_pthread_create = (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))dlsym(
            RTLD_NEXT, "pthread_create");
    return real_pthread_create(thread, attr, start, arg);
}
