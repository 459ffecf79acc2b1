#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace protocol
{

// Threads that take jobs in the order they were posted. Jobs not started when it stops are
// dropped without running; destruction waits for the ones running.
class WorkQueue
{
  public:
    explicit WorkQueue(int threads);
    ~WorkQueue();
    WorkQueue(const WorkQueue &) = delete;
    WorkQueue &operator=(const WorkQueue &) = delete;

    void post(std::function<void()> job);
    // Runs job only when no job posted with post waits: work that can wait for any other.
    void post_idle(std::function<void()> job);
    // Jobs posted with post_idle wait until then, or until release_idle; the others run.
    void hold_idle_until(std::chrono::steady_clock::time_point until);
    void release_idle();
    bool idle_held() const;
    // Drops the jobs not started and lets the threads end after last, which runs on one of them
    // once every running job is done; returns at once. Nothing posted afterwards runs.
    void stop(std::function<void()> last = nullptr);
    // Whether every thread has ended.
    bool ended() const;

  private:
    void enqueue(std::deque<std::function<void()>> &queue, std::function<void()> job);
    void run();
    bool idle_ready() const; // under mutex_

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int running_ = 0; // threads not ended
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> idle_jobs_;
    std::chrono::steady_clock::time_point idle_held_until_;
    bool stopping_ = false;
    std::function<void()> last_;
    std::vector<std::thread> threads_;
};

} // namespace protocol
