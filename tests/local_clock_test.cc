#include "updater/local_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/libc_zone.h"

namespace caldex {
namespace {

TEST(LocalClock, FormatsTwoDigitsEach) {
  EXPECT_EQ(FormatClockTime(7, 5).view(), "07:05");
  EXPECT_EQ(FormatClockTime(0, 0).view(), "00:00");
  EXPECT_EQ(FormatClockTime(23, 41).view(), "23:41");
}

TEST(LocalClock, FixedInstantsInUtc) {
  const struct {
    int64_t t;
    const char* clock;
  } cases[] = {
      {1766387100, "07:05"},  // 2025-12-22 07:05:00 UTC
      {1766387159, "07:05"},  // the last second of that minute
      {1766387160, "07:06"},          {0, "00:00"}, {-1, "23:59"},  // 1969-12-31 23:59:59
      {-2208988800 + 33300, "09:15"},                               // 1900-01-01 09:15
      {4102444800 - 60, "23:59"},                                   // 2099-12-31 23:59
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalClockTimeAt(c.t, "UTC0").view(), c.clock) << c.t;
    EXPECT_EQ(LocalClockTimeAt(c.t, "").view(), c.clock) << c.t;
  }
}

// How TZ names the zone, through the files on disk, against the C library.
TEST(LocalClock, ZoneNamedByTzMatchesTheCLibrary) {
  std::vector<std::string> settings = {"UTC0", "JST-9", "CET-1CEST,M3.5.0,M10.5.0/3", ""};
  for (const char* name : {"Europe/Berlin", "America/New_York", "Asia/Tokyo"}) {
    if (!ZoneExists(name)) continue;
    settings.push_back(name);
    settings.push_back(std::string(":") + name);
    settings.push_back(std::string(kZoneDirectory) + "/" + name);
    settings.push_back(std::string(":") + kZoneDirectory + "/" + name);
  }
  const int64_t instants[] = {1711846800 - 1, 1711846800, 1729990800, 1766387100, 2524608000};
  for (const std::string& tz : settings) {
    LibcZone zone(tz.c_str());
    for (int64_t t : instants) {
      int32_t offset = 0;
      EXPECT_TRUE(LocalOffsetAt(t, tz.c_str(), &offset)) << tz;
      EXPECT_EQ(offset, LibcZone::At(t).tm_gmtoff) << tz << " at " << t;
      EXPECT_EQ(std::string(LocalClockTimeAt(t, tz.c_str()).view()), LibcZone::ClockAt(t))
          << tz << " at " << t;
    }
  }
}

TEST(LocalClock, UnsetTzUsesEtcLocaltime) {
  LibcZone zone(nullptr);
  for (int64_t t : {int64_t{0}, int64_t{1711846800}, int64_t{1766387100}}) {
    int32_t offset = 0;
    EXPECT_TRUE(LocalOffsetAt(t, nullptr, &offset));
    EXPECT_EQ(offset, LibcZone::At(t).tm_gmtoff) << t;
    EXPECT_EQ(std::string(LocalClockTimeAt(t, nullptr).view()), LibcZone::ClockAt(t));
  }
}

TEST(LocalClock, UnknownOrRefusedZonesGiveUtc) {
  const char* settings[] = {
      "Nowhere/Land", "Europe/../Asia/Tokyo", "../zoneinfo/Asia/Tokyo", "/nonexistent/zone",
      ":Nowhere",     "/etc/passwd"};
  for (const char* tz : settings) {
    int32_t offset = 1;
    EXPECT_FALSE(LocalOffsetAt(1766387100, tz, &offset)) << tz;
    EXPECT_EQ(offset, 0) << tz;
    EXPECT_EQ(LocalClockTimeAt(1766387100, tz).view(), "07:05") << tz;
  }
}

}  // namespace
}  // namespace caldex
