// The push server's packages, in whatever pieces the socket hands them over: the staged
// reader, the record walk and the bind answer.

#include "app/messages/push_wire.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // The first byte picks the piece size, so the same packages arrive in many cuttings.
    const size_t piece = 1 + in.take<uint8_t>() % 64;
    const size_t initial = 1 + in.take<uint8_t>() % 64;
    const std::vector<uint8_t> stream = in.rest();

    push::PackageReader reader({}, initial);
    size_t at = 0;
    while (at < stream.size() && !reader.broken()) {
        const size_t n = std::min({piece, reader.wanted(), stream.size() - at});
        if (n == 0) break;
        std::copy_n(stream.data() + at, n, reader.writePtr());
        at += n;
        if (reader.commit(n)) {
            const auto& p = reader.result();
            if (p.kind == push::Package::Kind::BindResult) push::bindAccepted(p.bindBody);
        }
    }
    push::walkRecords(stream.data(), stream.size());
    return 0;
}
