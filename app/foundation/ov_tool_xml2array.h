#pragma once

// Reads an XML list from the app's resources: the text of every element that carries a
// "name" attribute, taken in pairs as a title and a content.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OVToolXML2ArrayDelegate {
  public:
    virtual ~OVToolXML2ArrayDelegate() = default;
    virtual void endParserTitles(const std::vector<std::string>& titles,
                                 const std::vector<std::string>& contents) = 0;
};

class OVToolXML2Array {
  public:
    // `fileName`: the resource's name without the ".xml" extension.
    explicit OVToolXML2Array(std::string fileName);
    static std::shared_ptr<OVToolXML2Array> initWithFileName(std::string fileName);

    // Reads and parses the file to its end; the delegate hears the lists when the whole
    // document was read (not for a missing or malformed file).
    void startParse();

    std::string fileName() const;
    std::vector<std::string> tagList() const;
    std::vector<std::string> contentList() const;
    void setDeleage(std::weak_ptr<OVToolXML2ArrayDelegate> d);
    std::shared_ptr<OVToolXML2ArrayDelegate> deleage() const;

    // The parser's events.
    void didStartElement(const std::string& name, const std::optional<std::string>& nameAttr);
    void foundCharacters(const std::string& text);
    void didEndElement();
    void didEndDocument();

  private:
    mutable std::mutex mutex_;
    std::string fileName_;
    std::vector<std::string> tagList_;
    std::vector<std::string> contentList_;
    std::optional<std::string> currentKey_;
    std::optional<std::string> currentContent_;
    std::weak_ptr<OVToolXML2ArrayDelegate> deleage_;
};
