#include "sim/pairing/wave_decoder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <openssl/evp.h>

namespace wavetest {
namespace {

constexpr int kRate = 44100;
constexpr int kSymbol = 3150;
constexpr double kMargin = 4.0;  // best power over the runner-up

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
bool tag(const std::vector<uint8_t>& b, size_t at, const char* t) {
    return std::memcmp(b.data() + at, t, 4) == 0;
}

// Galois field with exp/log tables, for syndromes.
struct Field {
    int size;  // 2^m
    std::vector<int> exp, log;
    Field(int m, int poly) : size(1 << m), exp(2 * size), log(size, -1) {
        int x = 1;
        for (int i = 0; i < size - 1; ++i) {
            exp[i] = exp[i + size - 1] = x;
            log[x] = i;
            x <<= 1;
            if (x & size) x ^= poly;
        }
    }
    int mul(int a, int b) const { return a && b ? exp[log[a] + log[b]] : 0; }
    // c(alpha^j) with c[i] the coefficient of x^i.
    int eval(const std::vector<int>& c, int j) const {
        int result = 0;
        int power = 1;
        const int alphaJ = exp[j % (size - 1)];
        for (int coefficient : c) {
            result ^= mul(coefficient, power);
            power = mul(power, alphaJ);
        }
        return result;
    }
};

// Picks the candidate with the most power; fails without a clear margin.
int strongest(const double* samples, const std::vector<double>& freqs, std::string& error,
              const std::string& where) {
    int best = -1;
    double bestPower = -1, second = -1;
    for (size_t i = 0; i < freqs.size(); ++i) {
        const double p = tonePower(samples, kSymbol, freqs[i]);
        if (p > bestPower) {
            second = bestPower;
            bestPower = p;
            best = static_cast<int>(i);
        } else if (p > second) {
            second = p;
        }
    }
    if (bestPower <= 0 || bestPower < kMargin * second) {
        error = "no clear tone in " + where;
        return -1;
    }
    return best;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> utf8FromUnits(const std::vector<uint32_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::optional<std::string> decodePlain(const std::string& body) {
    if (body.size() % 7 != 0) return std::nullopt;
    std::vector<uint32_t> units;
    bool ended = false;
    for (size_t g = 0; g < body.size(); g += 7) {
        const long v = std::stol(body.substr(g, 7), nullptr, 8);
        const int t[3] = {static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100),
                          static_cast<int>(v % 100)};
        for (int x : t) {
            if (x == 0) {  // a missing unit: only at the end of the text
                ended = true;
                continue;
            }
            if (ended || x > 97) return std::nullopt;
            units.push_back(x == 1 ? 9u : static_cast<uint32_t>(x + 30));
        }
    }
    return utf8FromUnits(units);
}

// Wide coding back to units, for texts without control characters (whose one-digit form the
// coding cannot tell apart from the digits around it).
std::optional<std::string> decodeWide(const std::string& body) {
    std::string hex;
    uint32_t bits = 0;
    int count = 0;
    const size_t hexDigits = body.size() * 3 / 4;
    for (char c : body) {
        bits = (bits << 3) | static_cast<uint32_t>(c - '0');
        count += 3;
        while (count >= 4 && hex.size() < hexDigits) {
            count -= 4;
            hex += "0123456789ABCDEF"[(bits >> count) & 15];
        }
        bits &= (1u << count) - 1;
    }
    std::vector<uint32_t> units;
    size_t i = 0;
    auto value = [&](size_t at, size_t n) { return std::stoul(hex.substr(at, n), nullptr, 16); };
    while (i < hex.size()) {
        const int d = static_cast<int>(value(i, 1));
        if (d >= 1 && d <= 7) {
            if (i + 2 > hex.size()) return std::nullopt;
            units.push_back(static_cast<uint32_t>(value(i, 2)));
            i += 2;
        } else if (d >= 8) {
            const size_t n = static_cast<size_t>(16 - d);
            if (i + 1 + 4 * n > hex.size()) return std::nullopt;
            for (size_t k = 0; k < n; ++k)
                units.push_back(static_cast<uint32_t>(value(i + 1 + 4 * k, 4)));
            i += 1 + 4 * n;
        } else {
            return std::nullopt;
        }
    }
    return utf8FromUnits(units);
}

}  // namespace

double tonePower(const double* samples, int n, double freq) {
    const double w = 2.0 * M_PI * freq / kRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

std::vector<int16_t> pcmSamples(const std::vector<uint8_t>& file) {
    std::vector<int16_t> out;
    for (size_t i = 58; i + 1 < file.size(); i += 2)
        out.push_back(static_cast<int16_t>(file[i] | (file[i + 1] << 8)));
    return out;
}

void setPcmSamples(std::vector<uint8_t>& file, const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size() && 58 + 2 * i + 1 < file.size(); ++i) {
        const auto u = static_cast<uint16_t>(samples[i]);
        file[58 + 2 * i] = static_cast<uint8_t>(u);
        file[58 + 2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WaveDecode decodeWave(const std::vector<uint8_t>& b) {
    WaveDecode r;
    auto fail = [&](std::string why) {
        r.error = std::move(why);
        return r;
    };

    // Header, field by field.
    if (b.size() < 58) return fail("short header");
    const uint32_t dataBytes = static_cast<uint32_t>(b.size() - 58);
    if (!tag(b, 0, "RIFF") || le32(b, 4) != b.size() - 8 || !tag(b, 8, "WAVE"))
        return fail("RIFF header");
    if (!tag(b, 12, "fmt ") || le32(b, 16) != 18 || le16(b, 20) != 1 || le16(b, 22) != 1 ||
        le32(b, 24) != 44100 || le32(b, 28) != 88200 || le16(b, 32) != 2 || le16(b, 34) != 16 ||
        le16(b, 36) != 0)
        return fail("format chunk");
    if (!tag(b, 38, "fact") || le32(b, 42) != 4 || le32(b, 46) != dataBytes / 2)
        return fail("fact chunk");
    if (!tag(b, 50, "data") || le32(b, 54) != dataBytes) return fail("data chunk");
    if (dataBytes % (2 * kSymbol) != 0) return fail("not whole symbols");
    r.frames = static_cast<int>(dataBytes / (2 * kSymbol));
    if (r.frames < 5) return fail("too few frames");

    std::vector<double> x;
    for (int16_t s : pcmSamples(b)) x.push_back(s);
    auto frame = [&](int f) { return x.data() + static_cast<size_t>(f) * kSymbol; };

    // Start tone: 6111 Hz among the single-tone frequencies.
    const std::vector<double> single = {3087, 3339, 3591,  3843,  4095,  4347,  4599,  4851,
                                        5103, 5355, 5607,  5859,  6111,  6363,  6615,  6867,
                                        7119, 7371, 7623,  8253,  8505,  8883,  9135,  9387,
                                        9639, 9891, 10143, 10395, 10647, 10899, 11151, 11403};
    const int start = strongest(frame(0), single, r.error, "start frame");
    if (start < 0) return r;
    if (start != 12) return fail("wrong start tone");

    // Header: three frames of three tones from three tables.
    std::vector<double> tables[3];
    for (int i = 0; i < 16; ++i) {
        tables[0].push_back(3024 + 126 * i);
        tables[1].push_back(5040 + 126 * i);
        tables[2].push_back(i < 14 ? 7056 + 126 * i : (i == 14 ? 8946 : 9198));
    }
    for (int f = 1; f <= 3; ++f) {
        for (int t = 0; t < 3; ++t) {
            const int s =
                strongest(frame(f), tables[t], r.error, "header frame " + std::to_string(f));
            if (s < 0) return r;
            r.header.push_back(s);
        }
    }
    const Field gf16(4, 0x13);
    std::vector<int> headerWord(15, 0);
    for (int i = 0; i < 9; ++i) headerWord[i] = r.header[i];  // P0..P3, D0..D4
    for (int j = 0; j < 4; ++j)
        if (gf16.eval(headerWord, j) != 0) return fail("header syndrome");
    const int* D = &r.header[4];
    if (D[0] != 0) return fail("header D0");
    const int d4 = (D[1] && D[2] && D[3]) ? D[1] * D[3] * D[2] % 16 : (D[1] + D[2] + D[3]) % 16;
    if (D[4] != d4) return fail("header D4");
    const size_t len = static_cast<size_t>(D[1] << 8 | D[2] << 4 | D[3]);
    if (len < 1) return fail("empty digit string");

    // Data frames: one tone per channel.
    const int dataFrameCount = r.frames - 4;
    std::vector<int> interleaved;
    for (int f = 0; f < dataFrameCount; ++f) {
        std::vector<int> symbols;
        for (int q = 0; q < 8; ++q) {
            std::vector<double> freqs;
            for (int d = 0; d < 8; ++d) freqs.push_back(4953 + 98 * (8 * q + d));
            const int s =
                strongest(frame(4 + f), freqs, r.error,
                          "data frame " + std::to_string(f) + " channel " + std::to_string(q));
            if (s < 0) return r;
            symbols.push_back(s);
        }
        interleaved.insert(interleaved.end(), symbols.begin(), symbols.end());
        r.dataFrames.push_back(symbols);
    }
    const size_t E = interleaved.size();
    const size_t rows = E / 8;
    std::vector<int> data(E);
    for (size_t j = 0; j < rows; ++j)
        for (size_t q = 0; q < 8; ++q) data[8 * j + q] = interleaved[q * rows + j];

    // Blocks: parity, digits, (last) sum digit, check digit.
    const Field gf8(3, 0xB);
    const size_t blocks = (len + 2 + 2) / 4;  // ceil((len + 1) / 4)
    const size_t rem = (len + 1) % 4 == 0 ? 4 : (len + 1) % 4;
    size_t at = 0;
    size_t digitAt = 0;
    int digitSum = 0;
    static const int weights[4] = {7, 9, 5, 8};
    for (size_t blk = 0; blk < blocks; ++blk) {
        const bool last = blk + 1 == blocks;
        const size_t count = blk == 0 ? std::min(rem, len) : std::min<size_t>(4, len - digitAt);
        const size_t filled = count + (last ? 1 : 0) + 1;
        if (at + 2 + filled > E) return fail("stream ends inside a block");
        std::vector<int> word(7, 0);
        word[0] = data[at];
        word[1] = data[at + 1];
        for (size_t i = 0; i < filled; ++i) word[2 + i] = data[at + 2 + i];
        for (int j = 0; j < 2; ++j)
            if (gf8.eval(word, j) != 0) return fail("block " + std::to_string(blk) + " syndrome");
        int s = 0;
        for (size_t i = 0; i < count; ++i) {
            const int d = word[2 + i];
            r.digits += static_cast<char>('0' + d);
            digitSum += d;
            s += weights[i] * d;
        }
        if (last) {
            if (word[2 + count] != digitSum % 8) return fail("sum digit");
            s += weights[count] * word[2 + count];
        }
        if (word[2 + filled - 1] != ((s % 8) + (s / 8)) % 8)
            return fail("block " + std::to_string(blk) + " check digit");
        at += 2 + filled;
        digitAt += count;
    }
    if (E - at >= 8) return fail("too many data frames");
    for (size_t i = at; i < E; ++i)
        if (data[i] != 0) return fail("zero fill");

    if (r.digits[0] == '0') {
        r.text = decodePlain(r.digits.substr(1));
    } else if (r.digits[0] == '1') {
        r.text = decodeWide(r.digits.substr(1));
    }
    if (!r.text) return fail("text coding");
    r.ok = true;
    return r;
}

std::optional<std::string> decryptPayload(const std::string& base64) {
    std::string std64 = base64;
    for (char& c : std64) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    if (std64.empty() || std64.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> cipher(std64.size() / 4 * 3 + 1);
    const int n =
        EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(std64.data()),
                        static_cast<int>(std64.size()));
    if (n < 0) return std::nullopt;
    int size = n;
    if (std64.size() >= 1 && std64.back() == '=') --size;
    if (std64.size() >= 2 && std64[std64.size() - 2] == '=') --size;

    static const unsigned char key[] = "pq81m_zx&rtv4hna";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> plain(static_cast<size_t>(size) + 16);
    int outLen = 0, finalLen = 0;
    const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, key) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &outLen, cipher.data(), size) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + outLen, &finalLen) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return std::string(reinterpret_cast<char*>(plain.data()),
                       static_cast<size_t>(outLen + finalLen));
}

}  // namespace wavetest
