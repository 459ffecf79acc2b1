#include "session/helper_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

// The descriptor the helper finds its socket on.
constexpr int HELPER_SOCKET = 3;

protocol::Descriptor socket_pair(protocol::Descriptor &other)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(std::string("cannot make a socket pair: ") + std::strerror(errno));
    other.reset(fds[1]);
    return protocol::Descriptor(fds[0]);
}

// The helper's environment: the window's. Under LeakSanitizer the helper's end-of-run check
// would stop the process with ptrace, which its confinement refuses, so it is left off there;
// the pdf layer's leaks are checked in the tests' own processes.
std::vector<std::string> helper_environment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(std::move(entry));
    }
#if defined(__SANITIZE_ADDRESS__)
    const char *asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
#else
    if (const char *asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan);
#endif
    return env;
}

} // namespace

HelperProcess::Started HelperProcess::start(const std::string &path, int drawing_threads)
{
    protocol::Descriptor child_end;
    protocol::Descriptor window_end = socket_pair(child_end);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy open across exec; every other descriptor of the window is opened
    // close-on-exec, and the helper closes any stray one before it confines itself.
    posix_spawn_file_actions_adddup2(&actions, child_end.get(), HELPER_SOCKET);
    const std::string threads = std::to_string(drawing_threads);
    const std::string socket = std::to_string(HELPER_SOCKET);
    std::vector<char *> argv{const_cast<char *>(path.c_str()),    const_cast<char *>("--socket"),
                             const_cast<char *>(socket.c_str()),  const_cast<char *>("--threads"),
                             const_cast<char *>(threads.c_str()), nullptr};
    std::vector<std::string> env = helper_environment();
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));
    return {pid, std::move(window_end)};
}

HelperProcess::HelperProcess(const std::string &path, int drawing_threads)
    : HelperProcess(start(path, drawing_threads))
{
}

HelperProcess::HelperProcess(Started started)
    : pid_(started.pid), channel_(std::move(started.socket))
{
}

HelperProcess::~HelperProcess()
{
    channel_.shut_down();
    signal(SIGKILL);
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
    }
}

void HelperProcess::signal(int number)
{
    if (!reaped_ && pid_ > 0)
        ::kill(pid_, number);
}

bool HelperProcess::ended()
{
    if (reaped_)
        return true;
    const pid_t got = ::waitpid(pid_, &status_, WNOHANG);
    reaped_ = got == pid_;
    return reaped_;
}

std::string HelperProcess::find(const std::string &program_dir)
{
    // The build tree's tests and benchmarks sit one folder below the program.
    for (const std::string &candidate : {program_dir + "/velunorpdf-helper",
                                         program_dir + "/../libexec/velunorpdf/velunorpdf-helper",
                                         program_dir + "/../velunorpdf-helper"}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return program_dir + "/velunorpdf-helper";
}
