/*
 * Checks formatDate and parseDate against tables of patterns, texts and seconds since the epoch.
 * Both follow the TZ variable, so the fixture sets it to Shanghai before each test and puts the
 * earlier state back afterwards. The parse tests cover accepted texts, refused ones and numbers
 * too large to hold, and the last test goes from text to seconds and back in a zone with summer
 * time.
 */
#include "platform/foundation/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/app_test.h"

namespace platform {
namespace {

using testsupport::AppTest;

// Dates follow the process time zone; pin one with a fixed offset and one with summer time.
class DatesTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // The value is copied into a string because the pointer from getenv may not outlive the
        // setenv call in setZone.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setZone("Asia/Shanghai");
    }
    void TearDown() override {
        // An absent TZ and an empty one are different states, so a variable that was not there is
        // removed again.
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps the zone it last read; without this call, later tests could still
        // run in this fixture's zone.
        tzset();
        AppTest::TearDown();
    }
    static void setZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// 2015-06-01 08:09:05.250 in Shanghai (UTC+8).
constexpr double kMoment = 1433117345.25;

TEST_F(DatesTest, FormatPatterns) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // The letter count sets the least width: June is 06 for MM and 6 for M. Quoted text is copied
    // as it stands, and a doubled quote inside it gives one quote.
    const Case cases[] = {
        {"yyyy-MM-dd", "2015-06-01"},
        {"yy-MM-dd", "15-06-01"},
        {"yyyy", "2015"},
        {"yyyyMMddHHmmss", "20150601080905"},
        {"yyyy-MM-dd HH:mm:ss", "2015-06-01 08:09:05"},
        {"yyyy-MM-dd HH:mm:ss ", "2015-06-01 08:09:05 "},
        {"HH:mm", "08:09"},
        {"MM月dd日", "06月01日"},
        {"M/d H:m:s", "6/1 8:9:5"},
        {"HH:mm:ss.SSS", "08:09:05.250"},
        {"'at' HH 'o''clock'", "at 08 o'clock"},
        {"hh:mm a", "08:09 AM"},
        {"EEE, dd MMM yyyy", "Mon, 01 Jun 2015"},
        {"Z", "+0800"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDate(kMoment, c.pattern), c.expected) << c.pattern;
    EXPECT_EQ(formatDate(timePointFromSeconds(kMoment), "yyyy-MM-dd"), "2015-06-01");
}

TEST_F(DatesTest, ParsePatterns) {
    struct Case {
        const char* text;
        const char* pattern;
        double expected;  // seconds since the epoch
    };
    // Shanghai's midnight comes 28800 s before the UTC one at 1433116800, hence 1433088000. An
    // offset read by Z replaces the process zone. Fields the pattern lacks come from 1970-01-01,
    // so 08:09:05.25 gives 29345.25 - 28800 = 545.25.
    const Case cases[] = {
        {"2015-06-01", "yyyy-MM-dd", 1433088000},  // midnight in Shanghai
        {"15-06-01", "yy-MM-dd", 1433088000},
        {"2015-06-01", "yy-MM-dd", 1433088000},  // a full year is taken as it stands
        {"2015-6-1", "yyyy-MM-dd", 1433088000},  // shorter fields are read too
        {"20150601080905", "yyyyMMddHHmmss", 1433117345},
        {"2015-06-01 08:09:05", "yyyy-MM-dd HH:mm:ss", 1433117345},
        {"2015-06-01 08:09:05 ", "yyyy-MM-dd HH:mm:ss ", 1433117345},
        {"06月01日", "MM月dd日", 13017600},  // 1970-06-01 in Shanghai
        {"2016-02-29", "yyyy-MM-dd", 1456675200},
        {"2015-06-01 00:00:00 +0000", "yyyy-MM-dd HH:mm:ss Z", 1433116800},
        {"08:09:05.25", "HH:mm:ss.SS", -28800 + 29345.25},
    };
    for (const auto& c : cases) {
        auto parsed = parseDate(c.text, c.pattern);
        // ASSERT leaves the test on an empty result, so the next line never dereferences one.
        ASSERT_TRUE(parsed.has_value()) << c.text << " / " << c.pattern;
        EXPECT_DOUBLE_EQ(*parsed, c.expected) << c.text << " / " << c.pattern;
    }
}

TEST_F(DatesTest, TwoDigitYearsStayNearTheCurrentYear) {
    // The test clock says 2015: 35 is 2035, 36 is 1936.
    EXPECT_EQ(formatDate(*parseDate("35-01-01", "yy-MM-dd"), "yyyy"), "2035");
    // With the clock in 2015, the accepted years run from 1936 to 2035, 79 back and 20 ahead.
    EXPECT_EQ(formatDate(*parseDate("36-01-01", "yy-MM-dd"), "yyyy"), "1936");
    EXPECT_EQ(formatDate(*parseDate("99-12-31", "yy-MM-dd"), "yyyy"), "1999");
}

TEST_F(DatesTest, ParseRejectsWhatDoesNotMatch) {
    struct Case {
        const char* text;
        const char* pattern;
    };
    // 2015-02-29 is refused while 2016-02-29 parses above, since 2015 is no leap year.
    const Case cases[] = {
        {"", "yyyy-MM-dd"},
        {"2015-02-30", "yyyy-MM-dd"},
        {"2015-13-01", "yyyy-MM-dd"},
        {"2015-00-10", "yyyy-MM-dd"},
        {"2015/06/01", "yyyy-MM-dd"},
        {"2015-06-01x", "yyyy-MM-dd"},
        {"2015-06", "yyyy-MM-dd"},
        {"2015-06-01", "yyyy-MM-dd HH:mm:ss"},
        {"24:00", "HH:mm"},
        {"12:60", "HH:mm"},
        {"2015060108090", "yyyyMMddHHmmss"},
        {"abcd-ef-gh", "yyyy-MM-dd"},
        {"2015-02-29", "yyyy-MM-dd"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseDate(c.text, c.pattern).has_value()) << c.text << " / " << c.pattern;
    }
}

TEST_F(DatesTest, NoValueForWhatCannotBeRepresented) {
    // Seconds beyond a 64-bit time and fractions of more digits than a 64-bit count holds.
    EXPECT_EQ(formatDate(1e300, "yyyy"), "");
    EXPECT_EQ(formatDate(-1e19, "yyyy"), "");
    // Nineteen fraction digits need counts up to 10^19, past the signed 64-bit limit of about
    // 9.22e18; eighteen still fit.
    EXPECT_EQ(formatDate(kMoment, std::string(19, 'S')), "");
    EXPECT_EQ(formatDate(kMoment, "ss." + std::string(18, 'S')).substr(0, 6), "05.250");
    // Numeric fields longer than any date field: no value, not an escaping exception.
    EXPECT_FALSE(parseDate(std::string(19, '9'), std::string(19, 'y')));
    EXPECT_FALSE(parseDate("99999999999-01-01", std::string(11, 'y') + "-MM-dd"));
    // 4294967297 is 2^32 + 1, which would pass as year 1 if it were cut to 32 bits.
    EXPECT_FALSE(parseDate("4294967297-01-01", std::string(10, 'y') + "-MM-dd"));
    // A long fraction in a fixed width is read to the digits a double can use.
    auto parsed = parseDate("080905" + std::string(25, '5'), "HHmmss" + std::string(25, 'S'));
    ASSERT_TRUE(parsed);
    EXPECT_NEAR(*parsed, -28800 + 29345.5555555, 1e-6);
}

TEST_F(DatesTest, RoundTripAcrossSummerTime) {
    setZone("Europe/Berlin");
    const double moments[] = {1435737600, 1420070400, 1445734800};  // summer, winter, fall-back day
    for (double m : moments) {
        std::string text = formatDate(m, "yyyy-MM-dd HH:mm:ss");
        auto back = parseDate(text, "yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(back.has_value()) << text;
        // Texts are compared, not seconds: 1445734800 is the second 02:00:00 of that October night
        // in Berlin, and the text cannot tell it from the one an hour earlier.
        EXPECT_EQ(formatDate(*back, "yyyy-MM-dd HH:mm:ss"), text);
    }
    EXPECT_EQ(formatDate(1435737600, "HH:mm Z"), "10:00 +0200");
}

}  // namespace
}  // namespace platform
