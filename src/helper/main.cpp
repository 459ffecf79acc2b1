// The document's helper: the one program that reads PDF files. The window starts one for each
// document it opens and talks to it over a socket pair, through the protocol in src/protocol.
// The helper confines itself before it starts a thread: from then on it can read and write the
// descriptors it holds and map memory, and nothing else.

#include "helper/confinement.h"
#include "helper/server.h"
#include "pdf/context.h"
#include "protocol/channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace
{

// The arguments the window passes: the socket's descriptor and the drawing threads.
struct Arguments {
    int socket = -1;
    int threads = 2;
};

bool read_number(const char *text, int low, int high, int &value)
{
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < low || n > high)
        return false;
    value = static_cast<int>(n);
    return true;
}

bool parse(int argc, char **argv, Arguments &args)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--socket" && read_number(argv[i + 1], 3, 1 << 20, args.socket))
            continue;
        if (name == "--threads" && read_number(argv[i + 1], 1, 64, args.threads))
            continue;
        return false;
    }
    return argc % 2 == 1 && args.socket >= 0;
}

[[noreturn]] void end(const std::exception &e)
{
    std::fprintf(stderr, "velunorpdf-helper: %s\n", e.what());
    _exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s --socket FD [--threads N]\n", argv[0]);
        return 2;
    }
    // Whatever else the window's process left open is not the helper's to hold.
    ::close_range(3, static_cast<unsigned>(args.socket) - 1, 0);
    ::close_range(static_cast<unsigned>(args.socket) + 1, ~0U, 0);
    // One malloc arena for all threads: glibc reads a file under /proc the first time it gives
    // back memory of a thread's own arena, which the confinement refuses, and each arena would
    // reserve 64 MiB of the address space the memory ceiling counts.
    ::mallopt(M_ARENA_MAX, 1);
    try {
        helper::Confinement confinement;
#if !defined(VELUNOR_SANITIZED)
        // The sanitizers reserve terabytes of address space: the ceiling is left off under them.
        confinement.memory_limit = helper::default_memory_limit();
#endif
        helper::confine(confinement);
        // MuPDF's shared state is made once confined: it opens nothing.
        pdf::ctx();
        protocol::Channel channel{protocol::Descriptor(args.socket)};
        helper::Server server(channel, args.threads);
        // The process ends without waiting for the server's work: once the window has gone or
        // broken the protocol, a page MuPDF loops on must not keep it alive.
        try {
            server.run();
        } catch (const std::exception &e) {
            end(e);
        }
        _exit(0);
    } catch (const std::exception &e) {
        end(e);
    }
}
