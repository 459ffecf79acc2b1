#include "helper/confinement.h"

#include <linux/landlock.h>
#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HELPER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HELPER_SANITIZED 1
#endif
#endif

#ifdef HELPER_SANITIZED
#include <sys/ioctl.h>
#endif

// Rights newer than the kernel headers of Debian 12.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

namespace helper
{

namespace
{

const unsigned long long GIB = 1ULL << 30;
const unsigned long long LEAST_MEMORY = 1 * GIB;
const unsigned long long MOST_MEMORY = 8 * GIB;

[[noreturn]] void fail(const char *step, int error)
{
    throw std::runtime_error(std::string(step) + ": " + std::strerror(error));
}

// The window may die at any moment, even before the signal is asked for: a parent that changed
// meanwhile is already gone, and nobody would ever read this helper's answers.
void die_with_parent()
{
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail("PR_SET_PDEATHSIG", errno);
    if (getppid() != parent)
        _exit(1);
}

void limit_memory(unsigned long long bytes)
{
    if (bytes == 0)
        return;
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        fail("RLIMIT_AS", errno);
}

// Every file system right the running kernel knows, so that none is left allowed.
unsigned long long file_rights(long abi)
{
    unsigned long long rights =
        LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
        LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
        LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
        LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
        LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5)
        rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

// The system calls below already refuse every path; this second wall holds if a call that takes
// one is ever allowed by mistake. No rule is added, so no file may be reached at all.
void forbid_files()
{
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0 && (errno == ENOSYS || errno == EOPNOTSUPP))
        return;
    if (abi < 0)
        fail("landlock_create_ruleset", errno);
    if (abi < 1)
        return;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = file_rights(abi);
    const int ruleset =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        fail("landlock_create_ruleset", errno);
    const long restricted = syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    close(ruleset);
    if (restricted != 0)
        fail("landlock_restrict_self", error);
}

// Frees the filter context however the building ends.
class Filter
{
  public:
    Filter() : ctx_(seccomp_init(SCMP_ACT_KILL_PROCESS))
    {
        if (!ctx_)
            throw std::runtime_error("seccomp_init failed");
    }
    ~Filter() { seccomp_release(ctx_); }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    void set(scmp_filter_attr attr, uint32_t value)
    {
        check("seccomp_attr_set", seccomp_attr_set(ctx_, attr, value));
    }
    template <typename... Compare> void allow(int call, Compare... compare)
    {
        add(SCMP_ACT_ALLOW, call, compare...);
    }
    template <typename... Compare> void add(uint32_t action, int call, Compare... compare)
    {
        check("seccomp_rule_add",
              seccomp_rule_add(ctx_, action, call, sizeof...(compare), compare...));
    }
    void load() { check("seccomp_load", seccomp_load(ctx_)); }

  private:
    // libseccomp returns the negated errno instead of setting it.
    static void check(const char *step, int rc)
    {
        if (rc < 0)
            fail(step, -rc);
    }

    scmp_filter_ctx ctx_;
};

// What glibc's pthread_create asks of clone. A clone that lacks one of them is a new process
// (fork, vfork, posix_spawn); one with a new namespace or a tracer is refused as well.
const uint64_t THREAD_FLAGS =
    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
const uint64_t NOT_THREAD_FLAGS = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                  CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_PTRACE |
                                  CLONE_VFORK;

// Any call not allowed here kills the whole process.
void allow_only_rendering()
{
    Filter filter;
    // A call of another architecture (int 0x80, x32) would slip past the numbers below.
    filter.set(SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    // Should a thread already run, it is bound too rather than left free: ThreadSanitizer starts
    // one in a child right after fork. Landlock binds only the calling thread.
    filter.set(SCMP_FLTATR_CTL_TSYNC, 1);

    // Descriptors it already holds: the document, the socket to the window, shared memory it
    // was sent. Reading, writing and seeking them is its work; none of these names a path.
    filter.allow(SCMP_SYS(read));
    filter.allow(SCMP_SYS(pread64));
    filter.allow(SCMP_SYS(readv));
    filter.allow(SCMP_SYS(write));
    filter.allow(SCMP_SYS(writev));
    filter.allow(SCMP_SYS(lseek));
    filter.allow(SCMP_SYS(close));
    filter.allow(SCMP_SYS(fstat));
    // glibc's fstat is newfstatat(fd, "", AT_EMPTY_PATH). The path itself cannot be checked
    // here, so a non-empty one is still looked up: that shows a file's size and dates, never its
    // content.
    filter.allow(SCMP_SYS(newfstatat),
                 SCMP_A3_32(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    // fdopen reads the flags; the window's descriptors may need close-on-exec set or blocking
    // changed. No locks, no leases, no owner for signals.
    for (int cmd : {F_GETFL, F_SETFL, F_GETFD, F_SETFD, F_DUPFD_CLOEXEC})
        filter.allow(SCMP_SYS(fcntl), SCMP_A1_32(SCMP_CMP_EQ, static_cast<uint32_t>(cmd)));

    // Memory for malloc, thread stacks and shared pages. Nothing may become executable: MuPDF
    // makes no code at run time, and glibc's stacks are not executable.
    filter.allow(SCMP_SYS(brk));
    filter.allow(SCMP_SYS(mmap), SCMP_A2_32(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    filter.allow(SCMP_SYS(mprotect), SCMP_A2_32(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    filter.allow(SCMP_SYS(munmap));
    filter.allow(SCMP_SYS(mremap));
    filter.allow(SCMP_SYS(madvise));

    // Threads. glibc tries clone3 first, whose flags sit in memory where they cannot be checked;
    // told it does not exist, it falls back to clone, whose flags can.
    filter.add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    filter.allow(SCMP_SYS(clone),
                 SCMP_A0_64(SCMP_CMP_MASKED_EQ, THREAD_FLAGS | NOT_THREAD_FLAGS, THREAD_FLAGS));
    filter.allow(SCMP_SYS(set_robust_list));
    filter.allow(SCMP_SYS(rseq));
    filter.allow(SCMP_SYS(futex));
    filter.allow(SCMP_SYS(sched_yield));
    filter.allow(SCMP_SYS(gettid));
    filter.allow(SCMP_SYS(getpid));
    filter.allow(SCMP_SYS(exit));
    filter.allow(SCMP_SYS(exit_group));
    filter.allow(SCMP_SYS(restart_syscall));
    filter.allow(SCMP_SYS(rt_sigreturn));
    // glibc sets its own signal handler when the first thread starts. Handlers change nothing
    // outside this process.
    filter.allow(SCMP_SYS(rt_sigaction));
    // abort() blocks signals and sends SIGABRT to its own thread: a failed assertion must still
    // end as one. Signals to other processes are refused.
    filter.allow(SCMP_SYS(rt_sigprocmask));
    filter.allow(SCMP_SYS(tgkill), SCMP_A0_32(SCMP_CMP_EQ, static_cast<uint32_t>(getpid())));

    // The socket to the window, already connected: messages with descriptors in them, and
    // waiting for the next request. send and recv are sendto and recvfrom without an address.
    filter.allow(SCMP_SYS(sendmsg));
    filter.allow(SCMP_SYS(recvmsg));
    filter.allow(SCMP_SYS(sendto), SCMP_A4_64(SCMP_CMP_EQ, 0));
    filter.allow(SCMP_SYS(recvfrom));
    filter.allow(SCMP_SYS(poll));
    filter.allow(SCMP_SYS(ppoll));

    // Clocks and sleeps, for MuPDF's timing and the request loop. Most clocks are read without a
    // system call; the process and thread clocks are not.
    filter.allow(SCMP_SYS(clock_gettime));
    filter.allow(SCMP_SYS(clock_getres));
    filter.allow(SCMP_SYS(gettimeofday));
    filter.allow(SCMP_SYS(clock_nanosleep));
    filter.allow(SCMP_SYS(nanosleep));

    // glibc's qsort asks how much memory the machine has before it sorts a large array.
    filter.allow(SCMP_SYS(sysinfo));

#ifdef HELPER_SANITIZED
    // Only in sanitizer builds: what their runtimes call on their own while the program runs.
    // UndefinedBehaviorSanitizer checks that a vtable is readable by writing it into a pipe.
    filter.allow(SCMP_SYS(pipe2));
    // AddressSanitizer gives each thread a stack for its signal handlers and takes it back.
    filter.allow(SCMP_SYS(sigaltstack));
    // Each new thread finds its stack with pthread_getattr_np, which asks for its CPUs too.
    filter.allow(SCMP_SYS(sched_getaffinity));
    // A report starts by asking whether stderr is a terminal, for colours. Without this it dies
    // unwritten; with it, AddressSanitizer writes what it found, and where, before its read of
    // /proc/self/maps for the stack is killed. LeakSanitizer's check at exit needs ptrace, which
    // stays refused: run the helper with ASAN_OPTIONS=detect_leaks=0.
    filter.allow(SCMP_SYS(ioctl), SCMP_A1_64(SCMP_CMP_EQ, TCGETS));
#endif

    filter.load();
}

} // namespace

unsigned long long default_memory_limit()
{
    struct sysinfo info = {};
    if (sysinfo(&info) != 0)
        return LEAST_MEMORY;
    const unsigned long long half =
        static_cast<unsigned long long>(info.totalram) * info.mem_unit / 2;
    return std::clamp(half, LEAST_MEMORY, MOST_MEMORY);
}

void confine(const Confinement &c)
{
    die_with_parent();
    limit_memory(c.memory_limit);
    // Landlock needs it, and it keeps a set-user-ID program from being a way out.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail("PR_SET_NO_NEW_PRIVS", errno);
    forbid_files();
    allow_only_rendering();
}

} // namespace helper
