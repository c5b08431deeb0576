#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

// What a picture of a state pair shows: the two states of one thing (a switch, a dot, a
// box), each drawn by its own picture.
enum class PictureStateKind { OnOff, LitUnlit, TickedUnticked };

// Two listed pictures that show one thing in its two states; `set` shows it on, lit or
// ticked, `unset` off, unlit or unticked.
struct PictureStatePair {
    PictureStateKind kind;
    std::string set;
    std::string unset;
    bool operator==(const PictureStatePair&) const = default;
};

struct PictureState {
    PictureStateKind kind;
    bool set;
    bool operator==(const PictureState&) const = default;
};

// The application bundle's resources: localisation tables ("<table>.strings") and the list
// of picture names with their sizes ("pictures.txt"). We have none of the original
// pictures, so a listed name gives a generated placeholder of its size.
class Resources {
  public:
    static std::filesystem::path directory();
    // Points the resources at another folder (tests); an empty path restores the default.
    static void setDirectory(const std::filesystem::path& dir);

    // The text for `key` in `table`; when the table has no entry, `value`, or the key
    // itself when `value` is empty.
    static std::string localizedString(std::string_view key, std::string_view table = "TesselOkavo",
                                       std::string_view value = "");

    // Size in points of a listed picture. "name" and "name.png" name the same picture;
    // "@2x" and "@3x" suffixes are ignored.
    static std::optional<Size> pictureSize(std::string_view name);
    static std::vector<std::string> pictureNames();
    // The picture names asked for since the resources were last (re)set that the list
    // does not hold, each once, in the order they were first asked for. Every picture
    // the app shows must be listed; a road that asks for another one shows a blank.
    static std::vector<std::string> unlistedPictureNames();
    // The state pairs the list declares, both of whose pictures it lists, in its order.
    static std::vector<PictureStatePair> pictureStatePairs();
    // The state a listed picture shows, when it belongs to a pair.
    static std::optional<PictureState> pictureState(std::string_view name);
    // The colour the list gives a picture whose name says one ("player_red ... colour e62828"):
    // its stand-in is that colour, whatever state it shows.
    static std::optional<Color> pictureColor(std::string_view name);
    // The list's name for a picture name ("add.png" and "add@2x" are "add").
    static std::string canonicalPictureName(std::string_view name);

    // Reads `name` from the resources folder (any file, e.g. sounds or XML lists).
    static std::optional<std::string> readFile(std::string_view name);

    static void resetForTesting();
};

// Parses a strings file: "key" = "value"; entries, with /* */ and // comments and the
// escapes \" \\ \n \t \r. A malformed file gives no value.
std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view content);

// Parses the picture list: one "name width height" per line, # starts a comment.
// Malformed lines are skipped.
std::map<std::string, Size> parsePictureList(std::string_view content);
// The colours of a picture list: a picture line may end in "colour rrggbb" (hexadecimal
// red, green and blue). Malformed colours are skipped.
std::map<std::string, Color> parsePictureColors(std::string_view content);
// The state pairs of a picture list: lines "pair <kind> <set> <unset>", the kind one of
// "on/off", "lit/unlit" and "ticked/unticked". Malformed lines, a pair of one picture and
// a picture already in a pair are skipped.
std::vector<PictureStatePair> parsePictureStatePairs(std::string_view content);

}  // namespace platform
