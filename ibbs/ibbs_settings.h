// The settings of caldex-ibbs: one small text file, a setting a line,
// "name = value", blanks around either ignored; "#" starts a comment line.
// They say what leaves the board (send) and where the network's callers are
// read and shown (show); see caldex-ibbs(1) for every name.
//
// Nothing is sent until "send = on". Each path is a DOS path on a mapped
// drive or a host path, as for the board's other files.
#ifndef CALDEX_IBBS_IBBS_SETTINGS_H_
#define CALDEX_IBBS_IBBS_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/counted_string.h"
#include "ibbs/ftn_address.h"
#include "list/network_list.h"

namespace caldex {

constexpr size_t kMaxSettingsFileSize = 16 * 1024;
constexpr size_t kMaxExcludedNames = 32;
constexpr std::string_view kDefaultArea = "FSX_DAT";

using SettingPath = CountedString<255>;

enum class MessageBaseFormat { kJam, kMsg, kSquish };

struct IbbsSettings {
  bool sending = false;
  CountedString<40> board_name;
  CountedString<60> board_address;  // host or host:port
  CountedString<40> system_name;    // the host's system name; empty: the board's name
  FtnAddress address;
  FtnAddress uplink;
  bool address_set = false;
  bool uplink_set = false;
  CountedString<8> password;
  CountedString<40> area{kDefaultArea};
  CountedString<60> origin;  // empty: the board's name
  SettingPath inbound;
  SettingPath door_file;  // the caller's TRIBBS.SYS, for the security range
  bool security_set = false;
  int32_t lowest_security = 0;
  int32_t highest_security = 0;
  CountedString<31> excluded[kMaxExcludedNames];
  size_t excluded_count = 0;

  // A JAM or Squish base's path without extension, or a *.MSG directory.
  SettingPath message_base;
  MessageBaseFormat base_format = MessageBaseFormat::kJam;
  SettingPath network_list;
  SettingPath plain_bulletin;
  SettingPath ansi_bulletin;
  size_t keep = 10;
};

// What is wrong with a settings text: its line number and why.
struct SettingsProblem {
  size_t line = 0;
  std::string_view reason;
};

// Reads the settings from their text; false with the first problem.
bool ParseIbbsSettings(std::string_view text, IbbsSettings* settings, SettingsProblem* problem);

// Whether `name` is one of the excluded names, letter case aside.
bool IsExcludedName(const IbbsSettings& settings, std::string_view name);

}  // namespace caldex

#endif  // CALDEX_IBBS_IBBS_SETTINGS_H_
