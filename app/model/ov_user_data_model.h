#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One saved snapshot or clip of the album. The picture or clip itself lives in
// the photo library; this is its row in the store.
class OVUserDataModel {
  public:
    using Text = std::optional<std::string>;

    // Kinds of record; kAll occurs only as a query argument.
    static constexpr int32_t kSnapshot = 0;
    static constexpr int32_t kClip = 1;
    static constexpr int32_t kAll = 2;

    // Every field empty.
    OVUserDataModel() = default;
    static std::shared_ptr<OVUserDataModel> init() { return std::make_shared<OVUserDataModel>(); }
    // A record of the signed-in user (the session's signedUpName) for a camera.
    static std::shared_ptr<OVUserDataModel> initWithDataType(int32_t dataType, const Text& snCode,
                                                             const Text& title);

    int64_t modelID() const { return modelID_; }
    void setModelID(int64_t v) { modelID_ = v; }
    const Text& signedName() const { return signedName_; }
    void setSignedName(Text v) { signedName_ = std::move(v); }
    const Text& filePath() const { return filePath_; }
    void setFilePath(Text v) { filePath_ = std::move(v); }
    int32_t dataType() const { return dataType_; }
    void setDataType(int32_t v) { dataType_ = v; }
    const Text& snCode() const { return snCode_; }
    void setSnCode(Text v) { snCode_ = std::move(v); }
    const Text& title() const { return title_; }
    void setTitle(Text v) { title_ = std::move(v); }
    const Text& createDate() const { return createDate_; }
    void setCreateDate(Text v) { createDate_ = std::move(v); }

  private:
    int64_t modelID_ = 0;
    Text signedName_;
    Text filePath_;
    int32_t dataType_ = 0;
    Text snCode_;
    Text title_;
    Text createDate_;
};
