#pragma once

#include "protocol/error.h"

#include <mupdf/fitz.h>

namespace pdf
{

// The calling thread's MuPDF context, created on first use. Every thread's context shares one
// store and one set of locks, so that what one thread records another may draw.
fz_context *ctx();

// While refused, MuPDF fails on a file that needs repairing instead of repairing it, for what the
// calling thread does: a file still being written is refused rather than read half-way.
void refuse_repair(bool refused);

// Runs body inside fz_try and rethrows a MuPDF error as pdf::Error outside the try frame.
// body must only call C functions on plain pointers: a longjmp must not skip a C++ destructor,
// and nothing may return or throw out of the try block.
template <class F> void guarded(F &&body)
{
    fz_context *c = ctx();
    bool failed = false;
    fz_try(c)
    {
        body(c);
    }
    fz_catch(c)
    {
        failed = true;
    }
    if (failed)
        throw Error(fz_caught_message(c));
}

} // namespace pdf
