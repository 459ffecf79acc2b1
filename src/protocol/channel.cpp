/*
 * Carries messages over a socket as a fixed header followed by a body, with a descriptor beside
 * them when there is one. send writes a whole message under a lock, however many calls that takes.
 * receive reads the header, checks it, then collects the body in steps. Descriptors picked up by
 * any read wait in arrived_, and a message that announces one takes the oldest, so their order is
 * what pairs them.
 */
#include "protocol/channel.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace protocol
{

namespace
{

// Travels as raw memory in the machine's own byte order, so both ends must share this layout. 4 +
// 4 + 8 + 8 bytes leave no padding, which the assertion holds to.
struct Header {
    uint32_t kind;
    uint32_t descriptors;
    uint64_t id;
    uint64_t length;
};
static_assert(sizeof(Header) == 24);

// More descriptors waiting than messages could have carried: the peer is sending them for
// nothing.
constexpr size_t MAX_WAITING_DESCRIPTORS = 4;
// A body grows as its bytes arrive, never by what a header claims.
constexpr size_t BODY_STEP = 16 << 20;

// Tests the raw number before it is cast to Kind. There are two separate ranges, and a number
// between or beyond them is refused, so a new kind must fall inside one of them.
bool known(uint32_t kind)
{
    return (kind >= static_cast<uint32_t>(Kind::open) &&
            kind <= static_cast<uint32_t>(Kind::let_go)) ||
           (kind >= static_cast<uint32_t>(Kind::answer) &&
            kind <= static_cast<uint32_t>(Kind::started));
}

} // namespace

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int Descriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Must not be given the descriptor it already holds: that would be closed and then kept as a dead
// number.
void Descriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

bool Channel::send(Kind kind, uint64_t id, const std::vector<unsigned char> &body, int descriptor)
{
    const Header header{static_cast<uint32_t>(kind), descriptor >= 0 ? 1u : 0u, id, body.size()};
    // Held for the whole loop, since one message may need several sendmsg calls and another
    // thread's bytes must not land between them.
    const std::lock_guard<std::mutex> hold(send_mutex_);
    iovec parts[2] = {{const_cast<Header *>(&header), sizeof header},
                      {const_cast<unsigned char *>(body.data()), body.size()}};
    size_t sent = 0;
    const size_t total = sizeof header + body.size();
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    bool descriptor_sent = descriptor < 0;
    while (sent < total) {
        // What is left of the two parts.
        iovec left[2];
        int count = 0;
        // Finds where the last call stopped. With a body of 100 bytes and 30 sent, the 24 of the
        // header are skipped, and the body goes on from its byte 6 with 94 left. An empty body has
        // length 0 and is left out.
        size_t skip = sent;
        for (const iovec &part : parts) {
            if (skip >= part.iov_len) {
                skip -= part.iov_len;
                continue;
            }
            left[count++] = {static_cast<char *>(part.iov_base) + skip, part.iov_len - skip};
            skip = 0;
        }
        msghdr msg{};
        msg.msg_iov = left;
        msg.msg_iovlen = static_cast<size_t>(count);
        if (!descriptor_sent) {
            // The descriptor travels with the message's first byte.
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
        }
        // MSG_NOSIGNAL turns writing to a closed peer into an error; otherwise SIGPIPE would end
        // the process.
        const ssize_t n = ::sendmsg(socket_.get(), &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Set only after a call that succeeded: an interrupted one tries again with the
        // descriptor, and later pieces must not send it twice.
        descriptor_sent = true;
        sent += static_cast<size_t>(n);
    }
    return true;
}

size_t Channel::read_some(unsigned char *to, size_t n)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_WAITING_DESCRIPTORS)];
    for (;;) {
        iovec part{to, n};
        msghdr msg{};
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_.get(), &msg, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0; // the socket is shut down or broken: as good as the peer's end
        // Descriptors are taken into our keeping first, so that none leaks whatever follows.
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // cmsg_len counts the control header too. With two descriptors, 8 bytes remain after
            // taking CMSG_LEN(0) away, and 8 / 4 gives 2.
            const size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < fds; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                arrived_.emplace_back(fd);
            }
        }
        // MSG_CTRUNC means that the control data did not fit and some was discarded, so
        // descriptors could no longer be matched to messages.
        if ((msg.msg_flags & MSG_CTRUNC) || arrived_.size() > MAX_WAITING_DESCRIPTORS)
            throw Malformed("descriptors sent for no message");
        return static_cast<size_t>(got);
    }
}

// Tells a clean end from a broken one: no byte at all gives false, an end after some bytes throws.
bool Channel::read_exactly(unsigned char *to, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const size_t got = read_some(to + done, n - done);
        if (got == 0) {
            if (done == 0)
                return false;
            throw Malformed("a message cut short");
        }
        done += got;
    }
    return true;
}

std::optional<Message> Channel::receive()
{
    Header header;
    if (!read_exactly(reinterpret_cast<unsigned char *>(&header), sizeof header))
        return std::nullopt;
    if (!known(header.kind) || header.descriptors > 1 || header.length > MAX_MESSAGE_BYTES)
        throw Malformed("a message header no peer sends");
    Message message;
    message.kind = static_cast<Kind>(header.kind);
    message.id = header.id;
    while (message.body.size() < header.length) {
        const size_t at = message.body.size();
        const size_t step = std::min<uint64_t>(BODY_STEP, header.length - at);
        message.body.resize(at + step);
        // False here means that the peer ended exactly between two steps. The header has already
        // been read, so this is still a cut message and not a quiet end.
        if (!read_exactly(message.body.data() + at, step))
            throw Malformed("a message cut short");
    }
    // The sender attaches the descriptor to the message's first byte, so it has arrived by now,
    // even when the body is empty.
    if (header.descriptors == 1) {
        if (arrived_.empty())
            throw Malformed("a message without the descriptor it announces");
        message.descriptor = std::move(arrived_.front());
        arrived_.pop_front();
    }
    return message;
}

void Channel::shut_down()
{
    ::shutdown(socket_.get(), SHUT_RDWR);
}

} // namespace protocol
