/*
 * Runs posted jobs on a fixed set of threads, taking idle jobs only when no ordinary job waits and
 * no hold is in force. One mutex guards both queues, the hold and the stop state, and jobs run
 * with it released. Stopping drops the jobs still waiting and lets running ones finish, then the
 * last thread left runs the final job.
 */
#include "protocol/work_queue.h"

#include <algorithm>

namespace protocol
{

WorkQueue::WorkQueue(int threads)
{
    // Set before any thread starts, since each thread counts it down as it ends.
    running_ = std::max(threads, 1);
    for (int i = 0; i < running_; ++i)
        threads_.emplace_back([this] { run(); });
}

WorkQueue::~WorkQueue()
{
    stop();
    for (std::thread &t : threads_)
        t.join();
}

void WorkQueue::stop(std::function<void()> last)
{
    // These outlive the lock below, so dropped jobs and what they captured are destroyed with the
    // mutex free.
    std::deque<std::function<void()>> dropped;
    std::deque<std::function<void()>> dropped_idle;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // The first stop wins: a later one, such as the destructor's, leaves the final job already
        // set in place.
        if (stopping_)
            return;
        stopping_ = true;
        dropped.swap(jobs_);
        dropped_idle.swap(idle_jobs_);
        last_ = std::move(last);
    }
    wake_.notify_all();
}

bool WorkQueue::ended() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return running_ == 0;
}

void WorkQueue::post(std::function<void()> job)
{
    enqueue(jobs_, std::move(job));
}

void WorkQueue::post_idle(std::function<void()> job)
{
    enqueue(idle_jobs_, std::move(job));
}

void WorkQueue::hold_idle_until(std::chrono::steady_clock::time_point until)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        idle_held_until_ = until;
    }
    // Wakes every waiter, as each may be sleeping towards the old deadline.
    wake_.notify_all();
}

void WorkQueue::release_idle()
{
    hold_idle_until({});
}

bool WorkQueue::idle_held() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return std::chrono::steady_clock::now() < idle_held_until_;
}

bool WorkQueue::idle_ready() const
{
    // Takes no lock itself: the caller must hold the mutex.
    return !idle_jobs_.empty() && std::chrono::steady_clock::now() >= idle_held_until_;
}

void WorkQueue::enqueue(std::deque<std::function<void()>> &queue, std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_)
            return;
        queue.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            // Held idle jobs are woken for at the hold's end.
            while (!stopping_ && jobs_.empty() && !idle_ready()) {
                if (idle_jobs_.empty())
                    wake_.wait(hold);
                else
                    wake_.wait_until(hold, idle_held_until_);
            }
            std::deque<std::function<void()>> &from = !jobs_.empty() ? jobs_ : idle_jobs_;
            if (from.empty()) {
                // Stopped, with nothing left to take: a thread that gets here has finished its
                // jobs, so the last of them to get here runs last after every other job.
                if (running_ > 1) {
                    --running_;
                    return;
                }
                // With three threads the count goes 3, 2, 1, and the third arrives here.
                job = std::move(last_);
                hold.unlock();
                if (job)
                    job();
                // Frees what the final job captured before the count reaches 0, so ended() turns
                // true only after that.
                job = nullptr;
                hold.lock();
                --running_;
                return;
            }
            job = std::move(from.front());
            from.pop_front();
        }
        job();
    }
}

} // namespace protocol
