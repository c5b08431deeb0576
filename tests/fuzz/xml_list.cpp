// The XML list helper on any document, read from the resources folder as it is shipped.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/foundation/ov_tool_xml2array.h"
#include "platform/ui/resources.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Collector : OVToolXML2ArrayDelegate {
    void endParserTitles(const std::vector<std::string>& titles,
                         const std::vector<std::string>& contents) override {
        // Titles and contents come in pairs; the screen indexes one by the other.
        if (titles.size() != contents.size()) __builtin_trap();
    }
};

// The run's scratch folder, removed when the run ends.
std::filesystem::path resourcesFolder() {
    static const std::filesystem::path dir = [] {
        platform::Resources::setDirectory(fuzz::scratchFolder());
        return fuzz::scratchFolder();
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietConsole();
    const auto dir = resourcesFolder();
    {
        std::ofstream out(dir / "list.xml", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto parser = OVToolXML2Array::initWithFileName("list");
    auto delegate = std::make_shared<Collector>();
    parser->setDeleage(delegate);
    parser->startParse();
    if (parser->tagList().size() != parser->contentList().size()) __builtin_trap();
    return 0;
}
