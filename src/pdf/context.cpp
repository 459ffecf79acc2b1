#include "pdf/context.h"

#include <memory>
#include <mutex>

namespace pdf
{

namespace
{

// MuPDF's cache of decoded fonts, images and glyphs, shared by every thread's context. Its
// default of 256 MiB alone is more than the whole viewer should hold; what falls out is decoded
// again when a page is drawn again.
constexpr size_t STORE_BYTES = 64u << 20;

struct ContextDeleter {
    void operator()(fz_context *c) const { fz_drop_context(c); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// The locks MuPDF asks of a program whose threads share one store: never destroyed, as contexts
// of threads still ending may take them at exit.
std::mutex *locks()
{
    static auto *mutexes = new std::mutex[FZ_LOCK_MAX];
    return mutexes;
}

void lock(void *, int which)
{
    locks()[which].lock();
}

void unlock(void *, int which)
{
    locks()[which].unlock();
}

// MuPDF prints warnings and errors to stderr by default; the program reports errors itself.
void quiet(void *, const char *) {}

// The context every thread's own is cloned from: it holds the shared store and the document
// handlers, and does no work itself.
fz_context *root()
{
    static const ContextPtr context = [] {
        const fz_locks_context shared{nullptr, lock, unlock};
        fz_context *c = fz_new_context(nullptr, &shared, STORE_BYTES);
        if (!c)
            throw Error("cannot create MuPDF context");
        fz_set_error_callback(c, quiet, nullptr);
        fz_set_warning_callback(c, quiet, nullptr);
        bool failed = false;
        fz_try(c)
        {
            fz_register_document_handlers(c);
        }
        fz_catch(c)
        {
            failed = true;
        }
        if (failed) {
            fz_drop_context(c);
            throw Error("cannot register document handlers");
        }
        return ContextPtr(c);
    }();
    return context.get();
}

ContextPtr clone_root()
{
    fz_context *c = fz_clone_context(root());
    if (!c)
        throw Error("cannot create MuPDF context");
    return ContextPtr(c);
}

} // namespace

fz_context *ctx()
{
    thread_local const ContextPtr context = clone_root();
    return context.get();
}

void refuse_repair(bool refused)
{
    if (refused)
        fz_start_throw_on_repair(ctx());
    else
        fz_end_throw_on_repair(ctx());
}

} // namespace pdf
