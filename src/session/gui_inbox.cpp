#include "session/gui_inbox.h"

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
int wake_fd = -1;        // while the inbox is installed
bool delivering = false; // GUI thread only

// Wakes the GUI thread for what is waiting. Called with the mutex held.
void wake()
{
    const uint64_t one = 1;
    // A full counter still wakes the reader; nothing is lost by a failed write.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd, &one, sizeof one);
}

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
    wake();
}

void deliver()
{
    size_t ready = 0;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (wake_fd < 0)
            return;
        // Read even by a call from a local event loop, which leaves the work to the call
        // around it: an unread eventfd would wake that loop again at once.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake_fd, &count, sizeof count);
        ready = waiting.size();
    }
    if (delivering)
        return;
    delivering = true;
    struct Done {
        ~Done() { delivering = false; }
    } done;
    // Taken one by one: what one function's local event loop lets in is posted after it and
    // waits here for its turn.
    for (; ready > 0; --ready) {
        std::function<void()> work;
        {
            const std::lock_guard<std::mutex> hold(mutex);
            if (waiting.empty())
                return;
            work = std::move(waiting.front());
            waiting.pop_front();
        }
        work();
    }
    // What came meanwhile is left to the next turn of the event loop, which then paints and
    // answers the user too.
    const std::lock_guard<std::mutex> hold(mutex);
    if (wake_fd >= 0 && !waiting.empty())
        wake();
}

} // namespace gui_inbox
