#include "updater/zone_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/libc_zone.h"

namespace caldex {
namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Compares the zone bytes with the C library at `t` and, where the offset
// changes between two samples, at the exact second of the change and the
// seconds around it.
class ZoneComparison {
 public:
  ZoneComparison(std::string label, std::vector<uint8_t> bytes, bool has_leap_seconds)
      : label_(std::move(label)), bytes_(std::move(bytes)), leap_(has_leap_seconds) {}

  void Check(int64_t t) {
    int32_t offset = 0;
    ASSERT_TRUE(TzifOffsetAt(bytes_.data(), bytes_.size(), t, &offset)) << label_;
    const struct tm local = LibcZone::At(t);
    if (!leap_) {
      EXPECT_EQ(offset, local.tm_gmtoff) << label_ << " at " << t;
    }
    EXPECT_EQ(ClockFromOffset(t, offset),
              std::string(FormatClockTime(local.tm_hour, local.tm_min).view()))
        << label_ << " at " << t;
  }

  // Samples [from, to) every `step` seconds; returns the number of changes.
  int Sweep(int64_t from, int64_t to, int64_t step, bool around_changes = true) {
    int changes = 0;
    int64_t previous_t = from;
    long previous = LibcZone::At(from).tm_gmtoff;
    for (int64_t t = from; t < to && !testing::Test::HasFailure(); t += step) {
      Check(t);
      const long now = LibcZone::At(t).tm_gmtoff;
      if (now != previous) ++changes;
      if (now != previous && around_changes) {
        const int64_t high = LibcZone::ChangeBetween(previous_t, t, previous);
        Check(high - 1);
        Check(high);
        Check(high + 1);
      }
      previous = now;
      previous_t = t;
    }
    return changes;
  }

 private:
  std::string label_;
  std::vector<uint8_t> bytes_;
  bool leap_;
};

// Zones of both hemispheres, half-hour and 45-minute offsets, zones that
// changed their offsets, and one with leap seconds, sampled from 1900 to
// 2100 so that the footer's rule beyond the last transition is covered.
TEST(ZoneFile, ZoneFilesMatchTheCLibrary) {
  const char* names[] = {"UTC",
                         "Europe/Berlin",
                         "America/New_York",
                         "America/Sao_Paulo",
                         "Australia/Sydney",
                         "Australia/Lord_Howe",
                         "Asia/Kolkata",
                         "Asia/Kathmandu",
                         "Pacific/Chatham",
                         "Africa/Casablanca",
                         "America/Nuuk",
                         "Europe/Dublin",
                         "Pacific/Apia",
                         "Antarctica/Troll",
                         "Asia/Tehran",
                         "right/Europe/London"};
  int tested = 0;
  for (const char* name : names) {
    if (!ZoneExists(name)) continue;
    SCOPED_TRACE(name);
    ++tested;
    const std::string path = std::string(kZoneDirectory) + "/" + name;
    LibcZone zone(path.c_str());
    ZoneComparison comparison(name, ReadFileBytes(path), std::string(name).rfind("right/", 0) == 0);
    const int changes = comparison.Sweep(kYear1900, kYear2100, 5 * 86400 + 433);
    if (std::string(name) != "UTC") {
      EXPECT_GT(changes, 0);
    }
  }
  EXPECT_GE(tested, 10) << "install the tzdata package";
}

// Every zone file of the system, sampled more coarsely; posix/ repeats the
// others.
TEST(ZoneFile, EveryInstalledZoneMatchesTheCLibrary) {
  if (!std::filesystem::is_directory(kZoneDirectory)) GTEST_SKIP() << "no tzdata";
  int tested = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneDirectory)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/posix/") != std::string::npos) continue;
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "TZif") continue;
    SCOPED_TRACE(path);
    ++tested;
    LibcZone zone(path.c_str());
    ZoneComparison comparison(path, std::move(bytes), path.find("/right/") != std::string::npos);
    comparison.Sweep(kYear1900, kYear2100, 97 * 86400 + 3607, false);
    if (HasFailure()) break;
  }
  EXPECT_GT(tested, 100);
}

// Hand-made zone files: one type change, in a version 1 file and in a
// version 2 file whose footer rule takes over after the last transition.
class TzifBuilder {
 public:
  TzifBuilder& Version(char version) {
    version_ = version;
    return *this;
  }
  TzifBuilder& Transition(int64_t t, uint8_t type) {
    transitions_.push_back({t, type});
    return *this;
  }
  TzifBuilder& Type(int32_t offset, bool daylight) {
    types_.push_back({offset, daylight});
    return *this;
  }
  TzifBuilder& Leap(int64_t t, int32_t correction) {
    leaps_.push_back({t, correction});
    return *this;
  }
  TzifBuilder& Footer(std::string footer) {
    footer_ = std::move(footer);
    return *this;
  }
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out;
    Block(&out, 4, version_);
    if (version_ != '\0') {
      Block(&out, 8, version_);
      out.push_back('\n');
      out.insert(out.end(), footer_.begin(), footer_.end());
      out.push_back('\n');
    }
    return out;
  }

 private:
  static void Put(std::vector<uint8_t>* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Block(std::vector<uint8_t>* out, int time_size, char version) const {
    out->insert(out->end(), {'T', 'Z', 'i', 'f', static_cast<uint8_t>(version)});
    out->insert(out->end(), 15, 0);
    const uint32_t counts[] = {0,
                               0,
                               static_cast<uint32_t>(leaps_.size()),
                               static_cast<uint32_t>(transitions_.size()),
                               static_cast<uint32_t>(types_.size()),
                               4};
    for (uint32_t count : counts) Put(out, count, 4);
    for (const auto& tr : transitions_) Put(out, static_cast<uint64_t>(tr.t), time_size);
    for (const auto& tr : transitions_) out->push_back(tr.type);
    for (const auto& type : types_) {
      Put(out, static_cast<uint32_t>(type.offset), 4);
      out->push_back(type.daylight ? 1 : 0);
      out->push_back(0);
    }
    out->insert(out->end(), {'A', 'B', 'C', 0});
    for (const auto& leap : leaps_) {
      Put(out, static_cast<uint64_t>(leap.t), time_size);
      Put(out, static_cast<uint32_t>(leap.correction), 4);
    }
  }
  struct TransitionRecord {
    int64_t t;
    uint8_t type;
  };
  struct TypeRecord {
    int32_t offset;
    bool daylight;
  };
  struct LeapRecord {
    int64_t t;
    int32_t correction;
  };
  char version_ = '2';
  std::vector<TransitionRecord> transitions_;
  std::vector<TypeRecord> types_;
  std::vector<LeapRecord> leaps_;
  std::string footer_;
};

std::optional<int32_t> OffsetIn(const std::vector<uint8_t>& bytes, int64_t t) {
  int32_t offset = 0;
  if (!TzifOffsetAt(bytes.data(), bytes.size(), t, &offset)) return std::nullopt;
  return offset;
}

TEST(ZoneFile, HandMadeZoneFiles) {
  // Daylight type first: before the first transition the standard type counts.
  const TzifBuilder zone = TzifBuilder()
                               .Type(7200, true)
                               .Type(3600, false)
                               .Transition(1000, 0)
                               .Transition(2000, 1)
                               .Footer("JST-9");
  for (char version : {'\0', '2', '3', '4'}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::vector<uint8_t> bytes = TzifBuilder(zone).Version(version).Build();
    EXPECT_EQ(OffsetIn(bytes, 999), 3600);
    EXPECT_EQ(OffsetIn(bytes, 1000), 7200);
    EXPECT_EQ(OffsetIn(bytes, 1999), 7200);
    // After the last transition: its type in version 1, the footer after.
    EXPECT_EQ(OffsetIn(bytes, 2000), version == '\0' ? 3600 : 9 * 3600);
  }
  // The 64-bit block reaches beyond 2038; the 32-bit one is ignored then.
  const std::vector<uint8_t> late =
      TzifBuilder().Type(0, false).Type(-3600, false).Transition(int64_t{1} << 33, 1).Build();
  EXPECT_EQ(OffsetIn(late, (int64_t{1} << 33) - 1), 0);
  EXPECT_EQ(OffsetIn(late, int64_t{1} << 33), -3600);
  // Without transitions the footer counts throughout; without a footer, the type.
  EXPECT_EQ(OffsetIn(TzifBuilder().Type(0, false).Footer("<+01>-1").Build(), -5), 3600);
  EXPECT_EQ(OffsetIn(TzifBuilder().Type(1800, false).Build(), 5), 1800);
  // Leap seconds come off the offset from the second they apply.
  const std::vector<uint8_t> leaps =
      TzifBuilder().Type(0, false).Leap(100, 1).Leap(200, 2).Footer("UTC0").Build();
  EXPECT_EQ(OffsetIn(leaps, 99), 0);
  EXPECT_EQ(OffsetIn(leaps, 100), -1);
  EXPECT_EQ(OffsetIn(leaps, 250), -2);
}

TEST(ZoneFile, DamagedZoneFilesAreRefused) {
  const std::vector<uint8_t> good =
      TzifBuilder().Type(3600, false).Transition(1000, 0).Footer("CET-1").Build();
  ASSERT_EQ(OffsetIn(good, 5000), 3600);
  // Every cut short of the closing newline is incomplete.
  for (size_t size = 0; size < good.size(); ++size) {
    EXPECT_EQ(OffsetIn(std::vector<uint8_t>(good.begin(), good.begin() + size), 5000), std::nullopt)
        << size;
  }
  std::vector<uint8_t> bad_magic = good;
  bad_magic[0] = 'X';
  EXPECT_EQ(OffsetIn(bad_magic, 5000), std::nullopt);
  // A transition naming a type that does not exist.
  EXPECT_EQ(OffsetIn(TzifBuilder().Type(0, false).Transition(5, 1).Build(), 10), std::nullopt);
  // No types at all.
  EXPECT_EQ(OffsetIn(TzifBuilder().Footer("UTC0").Build(), 10), std::nullopt);
  // Counts far beyond any file.
  std::vector<uint8_t> huge = good;
  huge[32] = 0x7f;
  EXPECT_EQ(OffsetIn(huge, 5000), std::nullopt);
}

}  // namespace
}  // namespace caldex
