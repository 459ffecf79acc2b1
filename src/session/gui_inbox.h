#pragma once

#include <functional>

// Hands what other threads finish to the GUI thread: a worker posts a function, the GUI thread
// runs it from its event loop, in the order posted, each once the one before has returned. A
// function that waits in a local event loop holds back the ones posted after it until it
// returns: it must not wait for one of them. The queue is guarded by a std::mutex and the
// wake-up is an eventfd, so every hand-over is one ThreadSanitizer can see.
namespace gui_inbox
{

// Must first be called on the GUI thread, with the application running.
void install();
// From any thread. Dropped once the application is gone.
void post(std::function<void()> work);
// Runs what is waiting now; the event loop calls it on its own. Does nothing when called from a
// function it runs.
void deliver();

} // namespace gui_inbox
