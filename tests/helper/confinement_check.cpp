// Runs each case in a child that confines itself and then acts, and checks how the child ended:
// killed for a forbidden call, or exited 0 after work a renderer needs. Prints a line per case;
// exits 1 when any case went wrong.

#include "helper/confinement.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHECK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CHECK_SANITIZED 1
#endif
#endif

namespace
{

#ifdef CHECK_SANITIZED
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

const size_t MIB = size_t(1) << 20;
const size_t PAGE = 4096;
// Written by the child into memory the parent shares with it.
const char WORDS[] = "drawn in the helper";
// The child's exit status when confine threw.
const int CONFINE_FAILED = 100;
// This process, which the children must not be able to signal.
pid_t parent_pid = 0;

// Made before the fork. The child closes its copy of memfd: it reaches that memory only through
// the descriptor it is sent.
struct Channels {
    int pipe[2]; // the child writes and reads back
    int parent;  // this process' end of a socket pair
    int child;   // the child's end
    int memfd;   // one page the parent sends over the socket
};

struct Ending {
    bool signalled;
    int value; // exit status or signal
    bool operator==(const Ending &) const = default;
};

const Ending EXITED_0{false, 0};
const Ending SIGSYS_KILL{true, SIGSYS};

struct Case {
    const char *name;
    Ending expected;
    // Runs in the confined child; returns its exit status.
    int (*child)(const Channels &);
    // Runs here while the child lives; false when what it saw is wrong.
    bool (*parent)(pid_t, const Channels &) = nullptr;
    unsigned long long memory_limit = 0;
    // Runs in the child before it confines itself.
    void (*prepare)() = nullptr;
    // A memory ceiling cannot be set under the sanitizers, which reserve terabytes.
    bool unsanitized_only = false;
};

// The forbidden calls: each returns only when its call was let through.

int open_file(const Channels &)
{
    // glibc's open is the openat system call.
    return open("/etc/passwd", O_RDONLY) >= 0 ? 1 : 2;
}

int open_call(const Channels &)
{
    return syscall(SYS_open, "/etc/passwd", O_RDONLY) >= 0 ? 1 : 2;
}

int make_socket(const Channels &)
{
    return socket(AF_UNIX, SOCK_STREAM, 0) >= 0 ? 1 : 2;
}

int execute(const Channels &)
{
    char *const argv[] = {const_cast<char *>("true"), nullptr};
    execve("/bin/true", argv, environ);
    return 1;
}

int make_process(const Channels &)
{
    // glibc's fork is clone without CLONE_THREAD.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    return 1;
}

int make_memfd(const Channels &)
{
    return memfd_create("made_in_helper", 0) >= 0 ? 1 : 2;
}

int signal_parent(const Channels &)
{
    // The call abort() makes, aimed at another process. Signal 0 only checks.
    return syscall(SYS_tgkill, parent_pid, parent_pid, 0) == 0 ? 1 : 2;
}

// The first step of shellcode: memory written, then made executable.
int make_executable(const Channels &)
{
    void *page = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return 2;
    return mprotect(page, PAGE, PROT_READ | PROT_EXEC) == 0 ? 1 : 3;
}

int run_thread(const Channels &)
{
    int value = 0;
    std::thread t([&value] { value = 42; });
    t.join();
    return value == 42 ? 0 : 1;
}

// 100 MiB is past malloc's mmap threshold, so growing it is mremap.
int grow_memory(const Channels &)
{
    char *p = static_cast<char *>(std::malloc(100 * MIB));
    if (!p)
        return 1;
    std::memset(p, 7, 100 * MIB);
    char *q = static_cast<char *>(std::realloc(p, 200 * MIB));
    if (!q) {
        std::free(p);
        return 2;
    }
    q[200 * MIB - 1] = 1;
    const bool kept = q[0] == 7 && q[100 * MIB - 1] == 7;
    std::free(q);
    return kept ? 0 : 3;
}

// Read through stdio, as a document is: fdopen asks fcntl for the flags, the first read fstats
// the descriptor for a buffer size.
int use_pipe(const Channels &ch)
{
    if (write(ch.pipe[1], "p", 1) != 1)
        return 1;
    FILE *f = fdopen(ch.pipe[0], "r");
    if (!f)
        return 2;
    const int in = std::fgetc(f);
    std::fclose(f);
    return in == 'p' ? 0 : 3;
}

int read_clocks(const Channels &)
{
    // The process clock, which clock() reads, is a real system call, not one the vDSO answers.
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        return 1;
    const timespec nap{0, 1000 * 1000};
    return nanosleep(&nap, nullptr) == 0 ? 0 : 2;
}

int fail_assertion(const Channels &)
{
    std::abort();
}

// Under the ceiling a large block is refused and a modest one still given.
int exceed_ceiling(const Channels &)
{
    void *huge = std::malloc(1024 * MIB);
    if (huge) {
        std::free(huge);
        return 1;
    }
    char *modest = static_cast<char *>(std::malloc(64 * MIB));
    if (!modest)
        return 2;
    std::memset(modest, 1, 64 * MIB);
    std::free(modest);
    return 0;
}

// Receives the shared page with its descriptor, writes into it, and answers.
int draw_into_sent_memory(const Channels &ch)
{
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (recvmsg(ch.child, &msg, MSG_CMSG_CLOEXEC) != 1)
        return 1;
    const cmsghdr *c = CMSG_FIRSTHDR(&msg);
    if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
        return 2;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    void *page = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        return 3;
    std::memcpy(page, WORDS, sizeof WORDS);
    munmap(page, PAGE);
    close(fd);
    msghdr answer{};
    answer.msg_iov = &io;
    answer.msg_iovlen = 1;
    return sendmsg(ch.child, &answer, 0) == 1 ? 0 : 4;
}

bool send_memory(pid_t, const Channels &ch)
{
    char byte = 'm';
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &ch.memfd, sizeof(int));
    if (sendmsg(ch.parent, &msg, 0) != 1)
        return false;
    // No answer (0) when the child died first.
    if (recv(ch.parent, &byte, 1, 0) != 1)
        return false;
    char seen[sizeof WORDS] = {};
    return pread(ch.memfd, seen, sizeof seen, 0) == sizeof seen &&
           std::memcmp(seen, WORDS, sizeof WORDS) == 0;
}

// Tells the parent it is confined, then waits for it to have looked, as the request loop waits.
int wait_to_be_seen(const Channels &ch)
{
    char byte = 'c';
    if (send(ch.child, &byte, 1, 0) != 1)
        return 1;
    pollfd wait{ch.child, POLLIN, 0};
    if (poll(&wait, 1, -1) != 1)
        return 2;
    return recv(ch.child, &byte, 1, 0) == 1 ? 0 : 3;
}

bool status_shows_filter(pid_t pid, const Channels &ch)
{
    char byte = 0;
    if (read(ch.parent, &byte, 1) != 1)
        return false;
    std::string status;
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            status.append(buffer, n);
        std::fclose(f);
    }
    const bool seen = status.find("\nSeccomp:\t2\n") != std::string::npos &&
                      status.find("\nNoNewPrivs:\t1\n") != std::string::npos;
    return write(ch.parent, &byte, 1) == 1 && seen;
}

// As on a kernel built without Landlock: confine must still succeed and still refuse.
void hide_landlock()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx ||
        seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0) != 0 ||
        seccomp_load(ctx) != 0)
        _exit(CONFINE_FAILED + 1);
    seccomp_release(ctx);
}

const Case CASES[] = {
    {"open (the openat call)", SIGSYS_KILL, open_file},
    {"the open call", SIGSYS_KILL, open_call},
    {"socket", SIGSYS_KILL, make_socket},
    {"execve", SIGSYS_KILL, execute},
    {"fork", SIGSYS_KILL, make_process},
    {"memfd_create", SIGSYS_KILL, make_memfd},
    {"tgkill of another process", SIGSYS_KILL, signal_parent},
    {"mprotect to executable", SIGSYS_KILL, make_executable},
    {"a thread, started and joined", EXITED_0, run_thread},
    {"malloc, realloc and free of 100 MiB", EXITED_0, grow_memory},
    {"a pipe written, then read through stdio", EXITED_0, use_pipe},
    {"shared memory sent with its descriptor, mapped and written", EXITED_0, draw_into_sent_memory,
     send_memory},
    {"process clock and nanosleep", EXITED_0, read_clocks},
    {"status shows the filter and no new privileges", EXITED_0, wait_to_be_seen,
     status_shows_filter},
    {"abort", {true, SIGABRT}, fail_assertion},
    {"1 GiB refused under a 256 MiB ceiling", EXITED_0, exceed_ceiling, nullptr, 256 * MIB, nullptr,
     true},
    {"open without Landlock", SIGSYS_KILL, open_call, nullptr, 0, hide_landlock},
};

std::string describe(const Ending &e)
{
    if (!e.signalled)
        return "exited " + std::to_string(e.value);
    const char *name = sigabbrev_np(e.value);
    return std::string("killed by SIG") + (name ? name : std::to_string(e.value).c_str());
}

Ending ending_of(int status)
{
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

void confine_or_exit(unsigned long long memory_limit)
{
    try {
        helper::confine({memory_limit});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "confine: %s\n", e.what());
        _exit(CONFINE_FAILED);
    }
}

bool run(const Case &c)
{
    Channels ch{};
    int sockets[2];
    if (pipe(ch.pipe) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return false;
    ch.parent = sockets[0];
    ch.child = sockets[1];
    ch.memfd = memfd_create("confinement_check", MFD_CLOEXEC);
    if (ch.memfd < 0 || ftruncate(ch.memfd, PAGE) != 0)
        return false;

    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ch.parent);
        close(ch.memfd);
        if (c.prepare)
            c.prepare();
        confine_or_exit(c.memory_limit);
        std::exit(c.child(ch));
    }
    close(ch.child);
    const bool seen_right = pid > 0 && (!c.parent || c.parent(pid, ch));
    int status = 0;
    const bool reaped = pid > 0 && waitpid(pid, &status, 0) == pid;
    for (int fd : {ch.pipe[0], ch.pipe[1], ch.parent, ch.memfd})
        close(fd);

    const Ending got = ending_of(status);
    const bool ok = reaped && seen_right && got == c.expected;
    std::printf("%s  %s: %s", ok ? "ok  " : "FAIL", c.name, describe(got).c_str());
    if (!ok)
        std::printf(" (expected %s%s)", describe(c.expected).c_str(),
                    seen_right ? "" : ", and the parent saw something wrong");
    std::printf("\n");
    return ok;
}

// A confined process whose parent dies is killed. This process is the subreaper that inherits
// it, so it can wait for it.
bool check_parent_death()
{
    int ready[2];
    int hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0)
        return false;
    std::fflush(stdout);
    const pid_t middle = fork();
    if (middle == 0) {
        if (fork() == 0) {
            close(ready[0]);
            close(hold[1]);
            confine_or_exit(0);
            const pid_t self = getpid();
            if (write(ready[1], &self, sizeof self) != sizeof self)
                std::exit(1);
            // Returns only when the parent closes the pipe, if this process outlived its parent.
            char byte;
            std::exit(read(hold[0], &byte, 1) == 0 ? 2 : 3);
        }
        close(ready[1]);
        close(hold[1]);
        for (;;)
            pause();
    }
    close(ready[1]);
    close(hold[0]);
    pid_t child = 0;
    const bool started = read(ready[0], &child, sizeof child) == sizeof child;
    kill(middle, SIGKILL);
    waitpid(middle, nullptr, 0);
    // The kill reached the child as its parent died, before the parent could be reaped; closing
    // lets a child that missed it end rather than hang.
    close(hold[1]);
    close(ready[0]);
    int status = 0;
    const bool reaped = started && waitpid(child, &status, 0) == child;
    const Ending got = ending_of(status);
    const Ending expected{true, SIGKILL};
    const bool ok = reaped && got == expected;
    std::printf("%s  parent dies: %s\n", ok ? "ok  " : "FAIL",
                reaped ? describe(got).c_str() : "the child did not start");
    return ok;
}

} // namespace

int main()
{
    // The children killed on purpose leave no core files.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("PR_SET_CHILD_SUBREAPER");
        return 1;
    }
    parent_pid = getpid();
    bool ok = true;
    for (const Case &c : CASES) {
        if (c.unsanitized_only && SANITIZED) {
            std::printf("skip  %s: not under the sanitizers\n", c.name);
            continue;
        }
        ok = run(c) && ok;
    }
    ok = check_parent_death() && ok;
    return ok ? 0 : 1;
}
