#include "app/foundation/ov_tool_xml2array.h"

#include <pugixml.hpp>

#include "platform/foundation/log.h"
#include "platform/ui/resources.h"

namespace {

void eraseAll(std::string& s, const std::string& what) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) {
        s.erase(at, what.size());
    }
}

}  // namespace

OVToolXML2Array::OVToolXML2Array(std::string fileName) : fileName_(std::move(fileName)) {}

std::shared_ptr<OVToolXML2Array> OVToolXML2Array::initWithFileName(std::string fileName) {
    return std::make_shared<OVToolXML2Array>(std::move(fileName));
}

std::string OVToolXML2Array::fileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

std::vector<std::string> OVToolXML2Array::tagList() const {
    std::lock_guard lock(mutex_);
    return tagList_;
}

std::vector<std::string> OVToolXML2Array::contentList() const {
    std::lock_guard lock(mutex_);
    return contentList_;
}

void OVToolXML2Array::setDeleage(std::weak_ptr<OVToolXML2ArrayDelegate> d) {
    std::lock_guard lock(mutex_);
    deleage_ = std::move(d);
}

std::shared_ptr<OVToolXML2ArrayDelegate> OVToolXML2Array::deleage() const {
    std::lock_guard lock(mutex_);
    return deleage_.lock();
}

void OVToolXML2Array::startParse() {
    auto text = platform::Resources::readFile(fileName() + ".xml");
    {
        std::lock_guard lock(mutex_);
        currentKey_.reset();
        currentContent_.reset();
        tagList_.clear();
        contentList_.clear();
    }
    // A missing file gives the parser nothing, so the reader hears nothing.
    if (!text) return;
    pugi::xml_document doc;
    // Text nodes of white space are characters too; no document type, so no entity is
    // ever fetched from outside.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    pugi::xml_parse_result parsed = doc.load_buffer(text->data(), text->size(), options);
    if (!parsed) {
        platform::console("xml解析失败：" + std::string(parsed.description()));
        return;
    }
    // Walk the document in reading order (no recursion: nesting depth is the file's).
    struct Frame {
        pugi::xml_node node;
        bool entered;
    };
    std::vector<Frame> stack;
    for (pugi::xml_node child = doc.last_child(); child; child = child.previous_sibling()) {
        stack.push_back({child, false});
    }
    while (!stack.empty()) {
        Frame frame = stack.back();
        stack.pop_back();
        pugi::xml_node node = frame.node;
        if (node.type() == pugi::node_pcdata) {
            foundCharacters(node.value());
            continue;
        }
        if (node.type() != pugi::node_element) continue;
        if (frame.entered) {
            didEndElement();
            continue;
        }
        std::optional<std::string> nameAttr;
        if (pugi::xml_attribute a = node.attribute("name")) nameAttr = a.value();
        didStartElement(node.name(), nameAttr);
        stack.push_back({node, true});
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
            stack.push_back({child, false});
        }
    }
    didEndDocument();
}

void OVToolXML2Array::didStartElement(const std::string&,
                                      const std::optional<std::string>& nameAttr) {
    std::lock_guard lock(mutex_);
    if (nameAttr) currentKey_ = *nameAttr;
}

void OVToolXML2Array::foundCharacters(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!currentKey_) return;
    if (currentContent_) {
        *currentContent_ += text;
    } else {
        currentContent_ = text;
    }
}

void OVToolXML2Array::didEndElement() {
    std::lock_guard lock(mutex_);
    if (!currentKey_ || !currentContent_) return;
    tagList_.push_back(*currentKey_);
    std::string content = *currentContent_;
    // The literal two-character sequences, not real line ends or tabs.
    eraseAll(content, "\\n");
    eraseAll(content, "\\t");
    contentList_.push_back(std::move(content));
    currentKey_.reset();
    currentContent_.reset();
}

void OVToolXML2Array::didEndDocument() {
    std::vector<std::string> titles, contents;
    std::shared_ptr<OVToolXML2ArrayDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i + 1 < contentList_.size(); i += 2) {
            titles.push_back(contentList_[i]);
            contents.push_back(contentList_[i + 1]);
        }
        delegate = deleage_.lock();
    }
    if (delegate) delegate->endParserTitles(titles, contents);
}
