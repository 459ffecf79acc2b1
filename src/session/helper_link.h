#pragma once

#include "protocol/channel.h"
#include "session/helper_process.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// One running helper as the window talks to it: messages out through a thread of their own, so
// that the window never waits on a helper that has stopped reading, and messages in on another,
// handed on as they arrive.
class HelperLink
{
  public:
    struct Events {
        // Reader thread: a message from the helper. Throws protocol::Malformed for one no honest
        // helper sends.
        std::function<void(protocol::Message &)> received;
        // Reader thread, once: the helper is gone, or broke the protocol and is killed.
        std::function<void(const std::string &why)> lost;
    };

    // Talks to a helper started beforehand.
    HelperLink(std::unique_ptr<HelperProcess> process, Events events);
    // Ends the helper and both threads; returns once they have ended.
    ~HelperLink();
    HelperLink(const HelperLink &) = delete;
    HelperLink &operator=(const HelperLink &) = delete;

    // Any thread; returns at once. descriptor, when given, travels with the message and is
    // closed once sent.
    void send(protocol::Kind kind, uint64_t id, std::vector<unsigned char> body,
              protocol::Descriptor descriptor = {});
    // Ends the helper at once: its reader then reports it lost.
    void kill();
    // For tests and diagnostics.
    pid_t pid() const { return process_->pid(); }
    void signal(int number) { process_->signal(number); }

    // Helpers started and not yet reaped, in this process.
    static int running();

  private:
    struct Outgoing {
        protocol::Kind kind;
        uint64_t id;
        std::vector<unsigned char> body;
        protocol::Descriptor descriptor;
    };
    void write_loop();
    void read_loop();

    std::unique_ptr<HelperProcess> process_;
    Events events_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Outgoing> outgoing_;
    bool stopping_ = false;
    std::thread writer_;
    std::thread reader_;
};
