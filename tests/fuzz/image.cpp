// Pictures from cameras, the service and the album: JPEG, PNG and BMP told apart by content.

#include "platform/ui/image.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    if (auto image = platform::Image::decode(data, size)) {
        const auto rgba = image->rgba();
        if (rgba.size() != size_t(image->pixelWidth()) * size_t(image->pixelHeight()) * 4)
            __builtin_trap();
    }
    platform::decodeBmp(data, size);
    return 0;
}
