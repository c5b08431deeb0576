/*
 * Answers lookups of localized texts, picture sizes, colours and state pairs, and of plain files,
 * all out of one resource folder. Texts and the picture list are parsed the first time they are
 * asked for and then kept in one process-wide state under a mutex; plain files are read afresh
 * each time. Setting the folder drops what was parsed, so the next lookup reads from the new
 * place. The parsers at the end take text and touch no shared state; a malformed strings file is
 * refused whole, while a bad line of the picture list is merely skipped.
 */
#include "platform/ui/resources.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/foundation/paths.h"

#ifndef OKAVO_RESOURCES_DIR
// Being relative, this fallback is looked up from the process's working directory.
#define OKAVO_RESOURCES_DIR "resources"
#endif

namespace platform {

void resetNamedImageCache();  // image.cpp
void ensureUiResetHook();     // window.cpp

namespace {

struct State {
    std::mutex mutex;
    // Empty means no override: the environment variable, then the built-in folder, decide.
    std::filesystem::path directoryOverride;
    // Table name to its entries; std::less<> lets a string_view find a table without building a
    // string.
    std::map<std::string, std::map<std::string, std::string>, std::less<>> tables;
    // Unset until pictures.txt has been looked for; an empty map means it was, and gave no
    // pictures.
    std::optional<std::map<std::string, Size>> pictures;
    std::vector<PictureStatePair> statePairs;  // read with `pictures`
    std::map<std::string, Color> colors;       // read with `pictures`
    // Keys asked for but not in the list, each once, in the order first asked.
    std::vector<std::string> unlisted;
};

State& state() {
    static State s;
    return s;
}

// The caller holds the mutex. The environment is read at each call, but tables and lists already
// parsed stay, so changing the variable midway moves Resources::readFile at once and those only
// after setDirectory.
std::filesystem::path currentDirectory(State& s) {
    if (!s.directoryOverride.empty()) return s.directoryOverride;
    if (const char* env = std::getenv("OKAVO_RESOURCES")) return env;
    return OKAVO_RESOURCES_DIR;
}

std::string pictureKey(std::string_view name) {
    std::string key(name);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".png") == 0) key.resize(key.size() - 4);
    for (const char* suffix : {"@2x", "@3x"}) {
        if (key.size() > 3 && key.compare(key.size() - 3, 3, suffix) == 0)
            key.resize(key.size() - 3);
    }
    return key;
}

}  // namespace

std::filesystem::path Resources::directory() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return currentDirectory(s);
}

void Resources::setDirectory(const std::filesystem::path& dir) {
    ensureUiResetHook();
    auto& s = state();
    {
        // The lock ends before the image cache is reset: the mutex is not recursive, so anything
        // called under it that asked Resources a question would deadlock.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.directoryOverride = dir;
        s.tables.clear();
        s.pictures.reset();
        s.statePairs.clear();
        s.colors.clear();
        s.unlisted.clear();
    }
    resetNamedImageCache();
}

void Resources::resetForTesting() {
    setDirectory({});
}

std::string Resources::localizedString(std::string_view key, std::string_view table,
                                       std::string_view value) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.tables.find(table);
    if (it == s.tables.end()) {
        std::map<std::string, std::string> entries;
        if (auto content =
                platform::readFile(currentDirectory(s) / (std::string(table) + ".strings"))) {
            if (auto parsed = parseStringsFile(*content)) entries = std::move(*parsed);
        }
        // A missing or malformed file is stored as an empty table too, so it is not read again at
        // every lookup.
        it = s.tables.emplace(std::string(table), std::move(entries)).first;
    }
    auto entry = it->second.find(std::string(key));
    if (entry != it->second.end()) return entry->second;
    // Without an entry the caller's fallback is used, or the key itself if that is empty. An entry
    // whose text is empty was already returned as it stands.
    return value.empty() ? std::string(key) : std::string(value);
}

namespace {

// The picture list, read on first use; the caller holds the mutex.
const std::map<std::string, Size>& pictureList(State& s) {
    if (!s.pictures) {
        auto content = platform::readFile(currentDirectory(s) / "pictures.txt");
        // Set before the pairs are filtered below, since the filter looks names up in it.
        s.pictures = content ? parsePictureList(*content) : std::map<std::string, Size>{};
        s.statePairs.clear();
        s.colors = content ? parsePictureColors(*content) : std::map<std::string, Color>{};
        if (content) {
            for (auto& pair : parsePictureStatePairs(*content)) {
                // A pair with a picture the list lacks would draw one state and not the other.
                if (s.pictures->count(pair.set) && s.pictures->count(pair.unset))
                    s.statePairs.push_back(std::move(pair));
            }
        }
    }
    return *s.pictures;
}

}  // namespace

std::optional<Size> Resources::pictureSize(std::string_view name) {
    if (name.empty()) return std::nullopt;
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string key = pictureKey(name);
    const auto& list = pictureList(s);
    auto it = list.find(key);
    if (it == list.end()) {
        // Recorded under the stripped key, so asking for "star@2x" and "star.png" leaves a single
        // "star".
        if (std::find(s.unlisted.begin(), s.unlisted.end(), key) == s.unlisted.end())
            s.unlisted.push_back(key);
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> Resources::unlistedPictureNames() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.unlisted;
}

std::string Resources::canonicalPictureName(std::string_view name) {
    return pictureKey(name);
}

std::vector<std::string> Resources::pictureNames() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> names;
    for (const auto& [name, size] : pictureList(s)) names.push_back(name);
    return names;
}

std::vector<PictureStatePair> Resources::pictureStatePairs() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Called for its side effect: it fills statePairs on first use.
    pictureList(s);
    return s.statePairs;
}

std::optional<PictureState> Resources::pictureState(std::string_view name) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    pictureList(s);
    const std::string key = pictureKey(name);
    // The parser lets a picture into one pair at most, so the first match is the only one.
    for (const auto& pair : s.statePairs) {
        if (pair.set == key) return PictureState{pair.kind, true};
        if (pair.unset == key) return PictureState{pair.kind, false};
    }
    return std::nullopt;
}

std::optional<Color> Resources::pictureColor(std::string_view name) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto& list = pictureList(s);
    const std::string key = pictureKey(name);
    auto it = s.colors.find(key);
    if (it == s.colors.end() || !list.count(key)) return std::nullopt;
    return it->second;
}

std::optional<std::string> Resources::readFile(std::string_view name) {
    std::string n(name);
    // An absolute right-hand side would replace the folder when the paths are joined. Any ".." is
    // refused, even inside a name such as "a..b".
    if (n.empty() || n.find("..") != std::string::npos || n.front() == '/') return std::nullopt;
    // directory() takes the mutex itself, so this method must not hold it.
    return platform::readFile(directory() / n);
}

// Reads entries of the form "key" = "value"; with spaces and comments allowed between the parts.
// Any departure gives nullopt for the whole text, whereas a text without entries gives an empty
// map.
std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view c) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    auto skipSpaceAndComments = [&]() -> bool {
        while (i < c.size()) {
            char ch = c[i];
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                ++i;
            } else if (c.compare(i, 2, "//") == 0) {
                while (i < c.size() && c[i] != '\n') ++i;
            } else if (c.compare(i, 2, "/*") == 0) {
                size_t end = c.find("*/", i + 2);
                if (end == std::string_view::npos) return false;
                i = end + 2;
            } else {
                break;
            }
        }
        return true;
    };
    // Appends the unescaped text to `s` and leaves `i` just past the closing quote; false if there
    // is no opening quote or the text ends first.
    auto quoted = [&](std::string& s) -> bool {
        if (i >= c.size() || c[i] != '"') return false;
        ++i;
        while (i < c.size() && c[i] != '"') {
            if (c[i] == '\\') {
                if (++i >= c.size()) return false;
                switch (c[i]) {
                    case 'n':
                        s += '\n';
                        break;
                    case 't':
                        s += '\t';
                        break;
                    case 'r':
                        s += '\r';
                        break;
                    default:
                        // Any other escaped character stands for itself, which covers \" and \\.
                        s += c[i];
                        break;
                }
                ++i;
            } else {
                s += c[i++];
            }
        }
        if (i >= c.size()) return false;
        ++i;
        return true;
    };
    // A UTF-8 byte-order mark is allowed at the start.
    if (c.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (true) {
        if (!skipSpaceAndComments()) return std::nullopt;
        // The one successful end: the text may stop between entries, not within one.
        if (i >= c.size()) break;
        std::string key, value;
        if (!quoted(key)) return std::nullopt;
        if (!skipSpaceAndComments() || i >= c.size() || c[i] != '=') return std::nullopt;
        ++i;
        if (!skipSpaceAndComments() || !quoted(value)) return std::nullopt;
        if (!skipSpaceAndComments() || i >= c.size() || c[i] != ';') return std::nullopt;
        ++i;
        // A repeated key keeps its last value.
        out[key] = value;
    }
    return out;
}

std::map<std::string, Size> parsePictureList(std::string_view content) {
    std::map<std::string, Size> out;
    std::istringstream in{std::string(content)};
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::string name;
        double w, h;
        if (!(fields >> name) || name == "pair") continue;
        // Fields after the height are ignored here, so a line that also gives a colour still lists
        // its size.
        if (!(fields >> w >> h) || w <= 0 || h <= 0) continue;
        out[pictureKey(name)] = {w, h};
    }
    return out;
}

std::map<std::string, Color> parsePictureColors(std::string_view content) {
    std::map<std::string, Color> out;
    std::istringstream in{std::string(content)};
    std::string line;
    while (std::getline(in, line)) {
        // A colour is therefore written without "#": in "star 24 24 colour #ff8000" the digits
        // would be cut off as a comment, leaving the size alone.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::string name, word, hex, extra;
        double w, h;
        if (!(fields >> name >> w >> h >> word >> hex) || name == "pair" || word != "colour" ||
            fields >> extra || w <= 0 || h <= 0 || hex.size() != 6 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        // Six checked hex digits cannot make stoul throw or exceed 0xFFFFFF. For "ff8000" the
        // shifts below give 255, 128 and 0.
        const unsigned long rgb = std::stoul(hex, nullptr, 16);
        out[pictureKey(name)] =
            Color::rgb255(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }
    return out;
}

std::vector<PictureStatePair> parsePictureStatePairs(std::string_view content) {
    static const std::pair<std::string_view, PictureStateKind> kKinds[] = {
        {"on/off", PictureStateKind::OnOff},
        {"lit/unlit", PictureStateKind::LitUnlit},
        {"ticked/unticked", PictureStateKind::TickedUnticked}};
    std::vector<PictureStatePair> out;
    // Whether an earlier pair already names this picture, in either role; the earlier pair wins.
    auto taken = [&](const std::string& name) {
        return std::any_of(out.begin(), out.end(), [&](const PictureStatePair& p) {
            return p.set == name || p.unset == name;
        });
    };
    std::istringstream in{std::string(content)};
    std::string line;
    while (std::getline(in, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::string word, kind, set, unset, extra;
        // Exactly four fields, as in "pair on/off bell_a bell_b": the picture for the first-named
        // state comes first. A fifth field voids the line.
        if (!(fields >> word >> kind >> set >> unset) || word != "pair" || fields >> extra)
            continue;
        const auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                        [&](const auto& k) { return k.first == kind; });
        if (known == std::end(kKinds)) continue;
        // Stripped before the comparisons, so "a.png" and "a@2x" count as the same picture and
        // cannot form a pair.
        set = pictureKey(set), unset = pictureKey(unset);
        // One picture shows one state of one thing.
        if (set == unset || taken(set) || taken(unset)) continue;
        out.push_back({known->second, std::move(set), std::move(unset)});
    }
    return out;
}

}  // namespace platform
