// The string helpers that take text from outside: query dictionaries of addresses and
// scanned codes, file names from cameras, firmware versions, the invitation JSON and the
// per-character split.

#include "app/foundation/string_helpers.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    fuzz::Input in(data, size);
    const std::string a = in.takeText();
    const std::string b = in.takeText();
    using namespace AdditionsFunction;
    auto query = queryDictionaryUsingEncoding(a);
    queryDictionaryUsingEncoding(b, "GB18030");
    stringByAddingQueryDictionary(b, query);
    const int order = versionStringCompare(a, b);
    if (order != -versionStringCompare(b, a)) __builtin_trap();
    stringWithAppropriateFileName(a.c_str());
    trimBeginAndEnd(a);
    if (auto invitation = jsonEncodeWithShareCode(a, b)) {
        // Invalid UTF-8 never reaches the writer: what it writes reads back.
        if (!platform::Value::fromJson(*invitation)) __builtin_trap();
    }
    jsonDcodeWithString(b);
    std::string joined;
    for (const auto& w : StringToWords::words(a)) joined += w;
    if (!platform::isValidUtf8(joined)) __builtin_trap();
    URLEncoded(b);
    return 0;
}
