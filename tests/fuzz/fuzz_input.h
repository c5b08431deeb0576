#pragma once

// Splits one fuzz input into the values a target needs. Every take answers something
// (zeros once the bytes run out), so any input drives a whole run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }

    template <typename T>
    T take() {
        T value{};
        const size_t n = std::min(sizeof(T), left());
        if (n) std::memcpy(&value, data_ + pos_, n);
        pos_ += n;
        return value;
    }
    bool takeBool() { return take<uint8_t>() & 1; }
    // A value in [lo, hi].
    int64_t takeIn(int64_t lo, int64_t hi) {
        const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        const uint64_t raw = take<uint64_t>();
        return span == 0 ? static_cast<int64_t>(raw) : lo + static_cast<int64_t>(raw % span);
    }
    std::vector<uint8_t> takeBytes(size_t n) {
        n = std::min(n, left());
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    // Bytes up to the next NUL (dropped) or the end, at most `max`.
    std::string takeText(size_t max = 4096) {
        std::string out;
        while (pos_ < size_ && out.size() < max) {
            const char c = static_cast<char>(data_[pos_++]);
            if (c == '\0') break;
            out.push_back(c);
        }
        return out;
    }
    std::vector<uint8_t> rest() { return takeBytes(left()); }
    std::string restText() {
        auto bytes = rest();
        return std::string(bytes.begin(), bytes.end());
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The console lines a reader writes for bad input would drown the fuzzer's own output.
void quietConsole();
// FFmpeg's own complaints about bad input, likewise; only in targets that link FFmpeg.
void quietFfmpeg();

// A folder of this process's own for readers that take a file (in memory when the machine
// has /dev/shm), removed at exit.
const std::filesystem::path& scratchFolder();
// Writes `data` to `name` in the scratch folder, replacing what was there.
std::filesystem::path writeScratch(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzz
