// A reply's head as libcurl hands it over, line by line (interim answers included), then
// what the client reads of it: the content type, its charset, the body turned into JSON
// (through the Latin-1 conversion when the charset says so) or kept as data.

#include "platform/device/curl_support.h"
#include "platform/device/http_client.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    platform::HttpResponse reply;
    reply.status = in.take<uint16_t>() % 1000;
    // Bit 0: any content type is accepted, so every body reaches the readers behind the check.
    const uint8_t mode = in.take<uint8_t>();
    const std::string head = in.takeText(16 * 1024);
    reply.body = in.restText();
    for (size_t at = 0; at < head.size();) {
        const size_t end = head.find('\n', at);
        const size_t next = end == std::string::npos ? head.size() : end + 1;
        platform::addCurlHeaderLine(reply.headers, std::string_view(head).substr(at, next - at));
        at = next;
    }
    const std::string mime = reply.mimeType();
    if (mime.find(';') != std::string::npos) __builtin_trap();
    reply.charset();
    const std::set<std::string> types =
        mode & 1 ? std::set<std::string>{} : std::set<std::string>{"application/json", "text/json"};
    platform::Value value;
    platform::HttpError error;
    platform::ResponseSerializer::json(types).parse(reply, &value, &error);
    if (platform::ResponseSerializer::data(types).parse(reply, &value, &error) &&
        value.byteValue().size() != reply.body.size())
        __builtin_trap();
    return 0;
}
