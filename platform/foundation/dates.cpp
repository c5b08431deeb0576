#include "platform/foundation/dates.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/foundation/runloop.h"

namespace platform {

namespace {

struct Token {
    char field = 0;  // 0: literal
    int count = 0;
    std::string literal;
};

bool isPatternLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isKnownField(char c) {
    switch (c) {
        case 'y':
        case 'M':
        case 'd':
        case 'H':
        case 'h':
        case 'm':
        case 's':
        case 'S':
        case 'a':
        case 'E':
        case 'Z':
            return true;
        default:
            return false;
    }
}

std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    auto addLiteral = [&](std::string_view text) {
        if (text.empty()) return;
        if (tokens.empty() || tokens.back().field != 0) tokens.push_back(Token{});
        tokens.back().literal.append(text);
    };
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                addLiteral("'");
                i += 2;
                continue;
            }
            size_t j = i + 1;
            std::string text;
            while (j < pattern.size()) {
                if (pattern[j] == '\'') {
                    if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                        text += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += pattern[j++];
            }
            addLiteral(text);
            i = j + 1;
            continue;
        }
        if (isPatternLetter(c) && isKnownField(c)) {
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            tokens.push_back(Token{c, int(j - i), {}});
            i = j;
            continue;
        }
        addLiteral(pattern.substr(i, 1));
        ++i;
    }
    return tokens;
}

bool isNumericField(const Token& t) {
    if (t.field == 'M') return t.count <= 2;
    return t.field == 'y' || t.field == 'd' || t.field == 'H' || t.field == 'h' || t.field == 'm' ||
           t.field == 's' || t.field == 'S';
}

const char* kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
const char* kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kDayLong[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                          "Thursday", "Friday", "Saturday"};

std::string padded(long long value, int width) {
    bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Matches one of `names` at the start of text; returns its index or -1.
int matchName(std::string_view text, size_t& pos, const char* const* names, int n) {
    int best = -1;
    size_t bestLen = 0;
    for (int i = 0; i < n; ++i) {
        std::string_view name(names[i]);
        if (name.size() > bestLen && pos + name.size() <= text.size() &&
            equalsIgnoringCase(text.substr(pos, name.size()), name)) {
            best = i;
            bestLen = name.size();
        }
    }
    if (best >= 0) pos += bestLen;
    return best;
}

}  // namespace

std::chrono::system_clock::time_point timePointFromSeconds(double secondsSinceEpoch) {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(duration<double>(secondsSinceEpoch)));
}

double secondsFromTimePoint(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::string formatDate(std::chrono::system_clock::time_point t, std::string_view pattern) {
    return formatDate(secondsFromTimePoint(t), pattern);
}

std::string formatDate(double secondsSinceEpoch, std::string_view pattern) {
    if (!std::isfinite(secondsSinceEpoch)) return "";
    double whole = std::floor(secondsSinceEpoch);
    // Seconds a time_t cannot hold have no text.
    if (whole < -0x1p63 || whole >= 0x1p63) return "";
    double fraction = secondsSinceEpoch - whole;
    auto seconds = static_cast<time_t>(whole);
    struct tm tm {};
    if (!localtime_r(&seconds, &tm)) return "";
    const int year = tm.tm_year + 1900;
    std::string out;
    for (const Token& t : tokenize(pattern)) {
        switch (t.field) {
            case 0:
                out += t.literal;
                break;
            case 'y':
                out += t.count == 2 ? padded(year % 100, 2) : padded(year, t.count);
                break;
            case 'M':
                if (t.count == 3) {
                    out += kMonthShort[tm.tm_mon];
                } else if (t.count >= 4) {
                    out += kMonthLong[tm.tm_mon];
                } else {
                    out += padded(tm.tm_mon + 1, t.count);
                }
                break;
            case 'd':
                out += padded(tm.tm_mday, t.count);
                break;
            case 'H':
                out += padded(tm.tm_hour, t.count);
                break;
            case 'h':
                out += padded(tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, t.count);
                break;
            case 'a':
                out += tm.tm_hour < 12 ? "AM" : "PM";
                break;
            case 'm':
                out += padded(tm.tm_min, t.count);
                break;
            case 's':
                out += padded(tm.tm_sec, t.count);
                break;
            case 'S': {
                // More digits than a 64-bit count holds: a pattern no date can fill.
                if (t.count > 18) return "";
                // Truncated, not rounded, so 59.9996 never prints as a 60th second.
                double scaled = std::floor(fraction * std::pow(10.0, t.count) + 1e-6);
                double limit = std::pow(10.0, t.count) - 1;
                out += padded(static_cast<long long>(std::min(scaled, limit)), t.count);
                break;
            }
            case 'E':
                out += t.count >= 4 ? kDayLong[tm.tm_wday] : kDayShort[tm.tm_wday];
                break;
            case 'Z': {
                long offset = tm.tm_gmtoff / 60;
                out += offset < 0 ? '-' : '+';
                offset = std::labs(offset);
                out += padded(offset / 60, 2) + padded(offset % 60, 2);
                break;
            }
        }
    }
    return out;
}

std::optional<double> parseDate(std::string_view text, std::string_view pattern) {
    const std::vector<Token> tokens = tokenize(pattern);
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int hour12 = -1;
    int pm = -1;
    double fraction = 0;
    bool hasZone = false;
    long zoneSeconds = 0;
    size_t pos = 0;

    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.field == 0) {
            if (text.substr(pos, t.literal.size()) != t.literal) return std::nullopt;
            pos += t.literal.size();
            continue;
        }
        if (isNumericField(t)) {
            // Abutting numeric fields ("yyyyMMdd") take exactly their width.
            bool abutting = (k + 1 < tokens.size() && isNumericField(tokens[k + 1])) ||
                            (k > 0 && isNumericField(tokens[k - 1]));
            size_t minDigits = abutting ? size_t(t.count) : 1;
            size_t maxDigits = abutting         ? size_t(t.count)
                               : t.field == 'y' ? 9
                               : t.field == 'S' ? 9
                                                : std::max<size_t>(2, size_t(t.count));
            size_t start = pos;
            while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' &&
                   text[pos] <= '9') {
                ++pos;
            }
            size_t n = pos - start;
            if (n < minDigits || n == 0) return std::nullopt;
            // A fraction keeps its first 18 digits; any other field beyond what an int holds
            // names no date.
            const size_t used = t.field == 'S' ? std::min<size_t>(n, 18) : n;
            if (t.field != 'S' && used > 10) return std::nullopt;
            long long value = 0;
            for (size_t i = start; i < start + used; ++i) value = value * 10 + (text[i] - '0');
            if (t.field != 'S' && value > INT_MAX) return std::nullopt;
            switch (t.field) {
                case 'y':
                    if (t.count == 2 && n == 2) {
                        // Within 80 years before and 20 after the current year.
                        time_t nowSeconds = static_cast<time_t>(wallNow());
                        struct tm now {};
                        localtime_r(&nowSeconds, &now);
                        int current = now.tm_year + 1900;
                        int candidate = current / 100 * 100 + int(value);
                        if (candidate > current + 20) candidate -= 100;
                        if (candidate <= current - 80) candidate += 100;
                        year = candidate;
                    } else {
                        year = int(value);
                    }
                    break;
                case 'M':
                    month = int(value);
                    break;
                case 'd':
                    day = int(value);
                    break;
                case 'H':
                    hour = int(value);
                    break;
                case 'h':
                    hour12 = int(value);
                    break;
                case 'm':
                    minute = int(value);
                    break;
                case 's':
                    second = int(value);
                    break;
                case 'S':
                    fraction = double(value) / std::pow(10.0, double(used));
                    break;
            }
            continue;
        }
        switch (t.field) {
            case 'M': {
                int m = matchName(text, pos, t.count >= 4 ? kMonthLong : kMonthShort, 12);
                if (m < 0) return std::nullopt;
                month = m + 1;
                break;
            }
            case 'E':
                if (matchName(text, pos, t.count >= 4 ? kDayLong : kDayShort, 7) < 0) {
                    return std::nullopt;
                }
                break;
            case 'a': {
                static const char* const marks[] = {"AM", "PM"};
                pm = matchName(text, pos, marks, 2);
                if (pm < 0) return std::nullopt;
                break;
            }
            case 'Z': {
                if (pos < text.size() && text[pos] == 'Z') {
                    ++pos;
                    hasZone = true;
                    zoneSeconds = 0;
                    break;
                }
                if (pos + 5 > text.size() || (text[pos] != '+' && text[pos] != '-')) {
                    return std::nullopt;
                }
                int digits[4];
                for (int i = 0; i < 4; ++i) {
                    char c = text[pos + 1 + size_t(i)];
                    if (c < '0' || c > '9') return std::nullopt;
                    digits[i] = c - '0';
                }
                long minutes = (digits[0] * 10 + digits[1]) * 60 + digits[2] * 10 + digits[3];
                zoneSeconds = (text[pos] == '-' ? -1 : 1) * minutes * 60;
                hasZone = true;
                pos += 5;
                break;
            }
        }
    }
    if (pos != text.size()) return std::nullopt;

    if (hour12 >= 0) {
        if (hour12 < 1 || hour12 > 12) return std::nullopt;
        hour = hour12 % 12 + (pm == 1 ? 12 : 0);
    } else if (pm == 1 && hour < 12) {
        hour += 12;
    }
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    time_t seconds = hasZone ? timegm(&tm) - zoneSeconds : mktime(&tm);
    return double(seconds) + fraction;
}

}  // namespace platform
