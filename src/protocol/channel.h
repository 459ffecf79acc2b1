#pragma once

#include "protocol/messages.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace protocol
{

// A file descriptor owned by one holder, closed with it.
class Descriptor
{
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd_(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// One message as it travels: what it is, the request it belongs to (0 for none), its body, and
// at most one descriptor carried with it.
struct Message {
    Kind kind = Kind::answer;
    uint64_t id = 0;
    std::vector<unsigned char> body;
    Descriptor descriptor;
};

// One end of the socket pair between the window and a helper: whole messages out, whole
// messages in, descriptors passed beside them.
class Channel
{
  public:
    // Takes the socket over.
    explicit Channel(Descriptor socket) : socket_(std::move(socket)) {}
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Any thread; messages never interleave. False once the peer is gone. descriptor is lent:
    // the caller still closes it.
    bool send(Kind kind, uint64_t id, const std::vector<unsigned char> &body, int descriptor = -1);
    // One thread at a time. The next message, or none once the peer has closed its end (or it
    // is shut down). Throws Malformed for a message that breaks the protocol: the peer is not
    // to be listened to any more.
    std::optional<Message> receive();
    // Ends both directions: a receive blocked in another thread returns none.
    void shut_down();

    int socket() const { return socket_.get(); }

  private:
    // Reads exactly n bytes into to; false at the peer's end before the first byte.
    bool read_exactly(unsigned char *to, size_t n);
    size_t read_some(unsigned char *to, size_t n);

    Descriptor socket_;
    std::mutex send_mutex_;
    // Descriptors that arrived and are not yet taken by their message.
    std::deque<Descriptor> arrived_;
};

} // namespace protocol
