// libFuzzer entry: every input is what a helper could send the window.
#include "exercise_protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::exercise_protocol(data, size);
    return 0;
}
