#pragma once

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

// Writes to files beyond limit bytes fail (EFBIG, as on a full disk) instead of ending the
// process, until this goes out of scope.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t limit)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &lowered) != 0)
            throw std::runtime_error("cannot limit file size");
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};
