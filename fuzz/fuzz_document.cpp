// libFuzzer entry: every input goes through the viewer's path over the PDF layer.
#include "exercise.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::exercise(data, size);
    return 0;
}
