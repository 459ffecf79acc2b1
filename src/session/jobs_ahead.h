#pragma once

#include "session/job.h"

#include <deque>
#include <functional>
#include <utility>

// The jobs of a long task that goes through its items in order (pages searched, exported or
// printed): a few are asked for ahead of the one the window waits for, so that the threads
// never wait for the window, and they are taken in the order they were asked. What was asked
// and not taken is cancelled when the task stops, whichever way it stops.
template <class T> class JobsAhead
{
  public:
    // ask(i) starts the job of item i, for i from 0 to count - 1; ahead jobs, the next one
    // included, are in flight at a time.
    JobsAhead(int count, int ahead, std::function<Job<T>(int)> ask)
        : count_(count), ahead_(ahead), ask_(std::move(ask))
    {
    }
    ~JobsAhead() { cancel(); }
    JobsAhead(const JobsAhead &) = delete;
    JobsAhead &operator=(const JobsAhead &) = delete;

    // The job of the next item, the ones after it asked for meanwhile. Only while items are
    // left, and not once cancelled.
    Job<T> next()
    {
        while (asked_ < count_ && asked_ < taken_ + ahead_)
            in_flight_.push_back(ask_(asked_++));
        Job<T> job = in_flight_.front();
        in_flight_.pop_front();
        ++taken_;
        return job;
    }

    // Cancels the jobs asked for and not taken.
    void cancel()
    {
        for (const Job<T> &job : in_flight_)
            job.cancel();
        in_flight_.clear();
    }

  private:
    int count_;
    int ahead_;
    std::function<Job<T>(int)> ask_;
    int asked_ = 0;
    int taken_ = 0;
    std::deque<Job<T>> in_flight_;
};
