// The store's file as a failing disk, a crash or a crafted copy may leave it, read page by
// page as the repair reads it: whatever its bytes, the reading ends within its memory bound
// and hands out only rows of the app's tables' shapes.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/store/ov_db_page_reader.h"
#include "app/store/ov_db_salvage.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using Reader = OVStorePageReader;

bool fits(const char* columns, const std::vector<Reader::Value>& values) {
    using Kind = Reader::Value::Kind;
    if (std::strlen(columns) != values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const Kind kind = values[i].kind;
        const bool ok = columns[i] == 'k'   ? kind == Kind::null
                        : columns[i] == 'T' ? kind == Kind::text
                        : columns[i] == 't'
                            ? kind == Kind::text || kind == Kind::null
                            : kind == Kind::integer || kind == Kind::real || kind == Kind::null;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    static const std::vector<Reader::Shape> shapes = OVStoreSalvage::pageShapes();
    const auto path = fuzz::writeScratch("store.sqlite", data, size);
    Reader::Options options;
    options.memory = size_t(16) << 20;
    const Reader::Result result = Reader::read(
        path, shapes, options, [](size_t shape, int64_t, const std::vector<Reader::Value>& values) {
            if (shape >= shapes.size() || !fits(shapes[shape].columns, values)) std::abort();
            return true;
        });
    if (!result.opened || result.lost.size() != shapes.size()) std::abort();
    // One charge may pass the bound before the reading ends: never by more than the
    // longest record.
    if (result.peakMemory > options.memory + Reader::kLongestPayload) std::abort();
    return 0;
}
