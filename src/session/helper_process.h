#pragma once

#include "protocol/channel.h"

#include <string>
#include <sys/types.h>

// A document's helper process as the window starts and ends it: the program, and the window's
// end of the socket pair between them.
class HelperProcess
{
  public:
    // Starts the program at path, handing it one end of a new socket pair. Throws
    // std::runtime_error when it cannot be started.
    HelperProcess(const std::string &path, int drawing_threads);
    // Kills the helper, if it still runs, and reaps it.
    ~HelperProcess();
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    pid_t pid() const { return pid_; }
    protocol::Channel &channel() { return channel_; }

    // Sends a signal to the helper, unless it has been reaped.
    void signal(int number);
    // Whether it has ended, reaping it if so, without waiting.
    bool ended();
    // How it ended: the wait status, once ended() has said so.
    int status() const { return status_; }

    // Where the helper is: beside the program, as built, or where the package installs it.
    static std::string find(const std::string &program_dir);

  private:
    struct Started {
        pid_t pid;
        protocol::Descriptor socket;
    };
    static Started start(const std::string &path, int drawing_threads);
    explicit HelperProcess(Started started);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    protocol::Channel channel_;
};
