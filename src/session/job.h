#pragma once

#include "protocol/error.h"
#include "session/gui_inbox.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Work handed to another thread and its outcome, seen from the GUI thread. The worker ends it
// once, with a value or an error; the GUI thread then reads it and is told through the inbox.
// Copies share one job.
class JobBase
{
  public:
    // GUI thread: whether it has ended, and how.
    bool done() const;
    bool failed() const;
    bool cancelled() const;
    // The error's text when it failed; empty when it did not.
    QString error() const;

    // GUI thread: stops the work as soon as MuPDF looks (or before it starts) and forgets what
    // was to run when it ends.
    void cancel() const;
    // Whether it was cancelled: work not started yet is not started. Any thread.
    bool aborted() const { return state_->aborted.load(std::memory_order_relaxed); }
    // GUI thread: stop runs when the job is cancelled, before it ends: how cancel reaches work
    // running elsewhere. At most one.
    void on_cancel(std::function<void()> stop) const { state_->stop = std::move(stop); }

    // GUI thread: runs done once it has ended, unless cancelled first or context is gone by
    // then. Always from the GUI thread's inbox, never inside this call, even when it has already
    // ended. Each call adds one; they run in the order added.
    void when_done(QObject *context, std::function<void()> done) const;

    bool same(const JobBase &other) const { return state_ == other.state_; }
    // What tells jobs apart without holding them.
    const void *identity() const { return state_.get(); }

    // Worker side: ends it with an error (a pdf::Cancelled one marks it cancelled).
    void fail(const std::exception &e) const;

  protected:
    // What runs when the job ends. It may hold GUI objects, so only the GUI thread touches it or
    // lets it go.
    struct Subscriber {
        QPointer<QObject> context;
        std::function<void()> done;
    };
    struct State {
        // Lets go of the subscribers on the GUI thread: the last copy may be a worker's.
        ~State();
        std::mutex mutex;
        bool done = false;
        bool failed = false;
        bool cancelled = false;
        std::string error;
        std::atomic<bool> aborted{false};
        // GUI thread only.
        std::function<void()> stop;
        std::vector<Subscriber> subscribers;
    };
    explicit JobBase(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Called by the worker once the outcome is stored.
    void ended() const;
    // GUI thread: runs the subscribers waiting now.
    static void deliver(const std::shared_ptr<State> &state);

    std::shared_ptr<State> state_;
};

template <class T> class Job : public JobBase
{
  public:
    Job() : JobBase(std::make_shared<Typed>()) {}

    // Worker side.
    void finish(T value) const
    {
        {
            const std::lock_guard<std::mutex> hold(state_->mutex);
            typed()->value = std::move(value);
            state_->done = true;
        }
        ended();
    }
    // GUI thread, once done and not failed.
    const T &value() const { return *typed()->value; }

    // As JobBase::when_done, handing the job to done. The job does not hold itself through its
    // own callback: one that never ends (its queue stopped) is still freed.
    void when_done(QObject *context, std::function<void(const Job &)> done) const
    {
        JobBase::when_done(context, [weak = std::weak_ptr<State>(state_), done] {
            if (const std::shared_ptr<State> state = weak.lock())
                done(Job(state));
        });
    }

  private:
    struct Typed : State {
        std::optional<T> value;
    };
    explicit Job(std::shared_ptr<State> state) : JobBase(std::move(state)) {}
    Typed *typed() const { return static_cast<Typed *>(state_.get()); }
};

// A job whose holder cancels it by letting it go, so that nothing is drawn for a page that has
// left the column. Move-only; moving hands the job over without cancelling it.
template <class T> class OwnedJob : public Job<T>
{
  public:
    OwnedJob(const Job<T> &job) : Job<T>(job) {}
    OwnedJob(OwnedJob &&) noexcept = default;
    OwnedJob &operator=(OwnedJob &&other) noexcept
    {
        if (this != &other) {
            release();
            Job<T>::operator=(std::move(other));
        }
        return *this;
    }
    ~OwnedJob() { release(); }

  private:
    void release()
    {
        if (this->state_)
            this->cancel();
    }
};

// Runs work on the calling (worker) thread and ends the job with its outcome.
template <class T, class F> void run_job(const Job<T> &job, F &&work)
{
    if (job.aborted()) {
        job.fail(pdf::Cancelled());
        return;
    }
    try {
        job.finish(work());
    } catch (const std::exception &e) {
        job.fail(e);
    }
}
