#pragma once

// The pictures of a film file, decoded in order with libavcodec and handed out as RGBA
// pictures of the film's own size. Times are seconds of film time, counted from the
// container's start. Used by one thread at a time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.h"

namespace platform {

class MovieDecoder {
  public:
    // The decoder of the first picture track of `path`, with its first picture already
    // decoded; none (and a reason) when the file holds no picture that decodes.
    static std::unique_ptr<MovieDecoder> open(const std::filesystem::path& path,
                                              std::string* error = nullptr);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Takes every picture due by `seconds`; true when the picture shown changed.
    bool advanceTo(double seconds);
    // When the next picture is due; none once the pictures have run out.
    std::optional<double> nextTime() const;
    // The time of the picture taken last; none before the first is taken.
    std::optional<double> shownTime() const;
    // The picture taken last; null before the first is taken.
    ImagePtr picture();
    // Goes back (or forward) so that advanceTo(seconds) takes the picture due then.
    // False when the file cannot be read again.
    bool seek(double seconds);

    struct Impl;

  private:
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The film's first picture, as a poster for lists; null (and a reason) when it has none.
ImagePtr firstMoviePicture(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace platform
