/*
 * Carries closures from other threads to the thread that runs the Qt event loop. post queues a
 * closure and writes to an eventfd; the socket notifier then fires and deliver runs what is
 * queued, in order of posting. Work is taken just while an Inbox exists; otherwise post drops it.
 */
#include "view/gui_inbox.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <deque>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace gui_inbox
{

namespace
{

std::mutex mutex;
std::deque<std::function<void()>> waiting;
int wake_fd = -1; // while the inbox is installed

class Inbox : public QObject
{
  public:
    explicit Inbox(QObject *parent) : QObject(parent)
    {
        fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0)
            qFatal("eventfd failed");
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [] { deliver(); });
        const std::lock_guard<std::mutex> hold(mutex);
        wake_fd = fd_;
    }
    ~Inbox() override
    {
        // Destroyed after the lock is released, since destroying a closure can run code that calls
        // post, which takes the same mutex.
        std::deque<std::function<void()>> dropped;
        {
            const std::lock_guard<std::mutex> hold(mutex);
            wake_fd = -1;
            dropped.swap(waiting);
        }
        delete notifier_;
        ::close(fd_);
    }

  private:
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
};

Inbox *installed = nullptr;

} // namespace

void install()
{
    if (installed)
        return;
    installed = new Inbox(QCoreApplication::instance());
    QObject::connect(installed, &QObject::destroyed, [] { installed = nullptr; });
}

void post(std::function<void()> work)
{
    const std::lock_guard<std::mutex> hold(mutex);
    if (wake_fd < 0)
        return;
    waiting.push_back(std::move(work));
    const uint64_t one = 1;
    // A full counter still wakes the reader; nothing is lost by a failed write.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

void deliver()
{
    std::deque<std::function<void()>> ready;
    {
        // One lock covers reading the counter and emptying the queue, so a closure is either taken
        // now or has its own write still to come. Closures run unlocked and may call post.
        const std::lock_guard<std::mutex> hold(mutex);
        if (wake_fd >= 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_fd, &count, sizeof count);
        }
        ready.swap(waiting);
    }
    for (auto &work : ready)
        work();
}

} // namespace gui_inbox
