#include "pdf/context.h"

#include <memory>

namespace pdf
{

namespace
{

// MuPDF's cache of decoded fonts, images and glyphs. Its default of 256 MiB alone is more than
// the whole viewer should hold; what falls out is decoded again when a page is drawn again.
constexpr size_t STORE_BYTES = 64u << 20;

struct ContextDeleter {
    void operator()(fz_context *c) const { fz_drop_context(c); }
};

// MuPDF prints warnings and errors to stderr by default; the program reports errors itself.
void quiet(void *, const char *) {}

std::unique_ptr<fz_context, ContextDeleter> make_context()
{
    fz_context *c = fz_new_context(nullptr, nullptr, STORE_BYTES);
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
    return std::unique_ptr<fz_context, ContextDeleter>(c);
}

} // namespace

fz_context *ctx()
{
    thread_local auto context = make_context();
    return context.get();
}

} // namespace pdf
