#include "ibbs/ibbs_settings.h"

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/slice.h"

namespace caldex {
namespace {

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

template <size_t N>
bool AssignWhole(CountedString<N>* field, std::string_view value) {
  if (value.size() > N) return false;
  field->Assign(value);
  return true;
}

bool ParseNumber(std::string_view text, int32_t* value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int32_t number = 0;
  if (text.size() > 6 || !ParseDecimal<int32_t>(text, 0, 999999, &number)) return false;
  *value = negative ? -number : number;
  return true;
}

bool HasControlBytes(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

// One "name = value" setting; the reason it is wrong, or empty.
std::string_view ApplySetting(std::string_view name, std::string_view value,
                              IbbsSettings* settings) {
  if (HasControlBytes(value)) return "a value holds a control byte";
  const auto text = [&](auto* field) -> std::string_view {
    return AssignWhole(field, value) ? std::string_view() : "the value is too long";
  };
  if (name == "send") {
    if (value == "on") {
      settings->sending = true;
    } else if (value == "off") {
      settings->sending = false;
    } else {
      return "send takes on or off";
    }
    return {};
  }
  if (name == "board_name") return text(&settings->board_name);
  if (name == "board_address") return text(&settings->board_address);
  if (name == "system_name") return text(&settings->system_name);
  if (name == "password") return text(&settings->password);
  if (name == "origin") return text(&settings->origin);
  if (name == "area") {
    if (value.empty()) return "the area needs a tag";
    for (char c : value) {
      if (c == ' ') return "an area tag has no blanks";
    }
    return text(&settings->area);
  }
  if (name == "ftn_address" || name == "uplink") {
    const bool own = name == "ftn_address";
    if (!ParseFtnAddress(value, own ? &settings->address : &settings->uplink))
      return "an FTN address is zone:net/node or zone:net/node.point";
    (own ? settings->address_set : settings->uplink_set) = true;
    return {};
  }
  if (name == "inbound") return text(&settings->inbound);
  if (name == "door_file") return text(&settings->door_file);
  if (name == "message_base") return text(&settings->message_base);
  if (name == "network_list") return text(&settings->network_list);
  if (name == "plain_bulletin") return text(&settings->plain_bulletin);
  if (name == "ansi_bulletin") return text(&settings->ansi_bulletin);
  if (name == "base_format") {
    if (value == "jam") {
      settings->base_format = MessageBaseFormat::kJam;
    } else if (value == "msg") {
      settings->base_format = MessageBaseFormat::kMsg;
    } else if (value == "squish") {
      settings->base_format = MessageBaseFormat::kSquish;
    } else {
      return "base_format takes jam, msg or squish";
    }
    return {};
  }
  if (name == "security") {
    const size_t dash = value.find('-', 1);
    int32_t low = 0;
    int32_t high = 0;
    if (dash == std::string_view::npos || !ParseNumber(Trimmed(Slice(value, 0, dash)), &low) ||
        !ParseNumber(Trimmed(Slice(value, dash + 1)), &high) || low > high) {
      return "security takes LOWEST-HIGHEST";
    }
    settings->security_set = true;
    settings->lowest_security = low;
    settings->highest_security = high;
    return {};
  }
  if (name == "exclude") {
    if (settings->excluded_count == kMaxExcludedNames) return "too many excluded names";
    if (value.empty()) return "exclude needs a name";
    if (!AssignWhole(&settings->excluded[settings->excluded_count], value))
      return "the value is too long";
    ++settings->excluded_count;
    return {};
  }
  if (name == "keep") {
    int32_t keep = 0;
    if (!ParseNumber(value, &keep) || keep < 1 || keep > static_cast<int32_t>(kMaxKeptCalls))
      return "keep takes 1 to 50";
    settings->keep = static_cast<size_t>(keep);
    return {};
  }
  return "unknown setting";
}

}  // namespace

bool ParseIbbsSettings(std::string_view text, IbbsSettings* settings, SettingsProblem* problem) {
  *settings = IbbsSettings();
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    const std::string_view line =
        Trimmed(end == std::string_view::npos ? text : Slice(text, 0, end));
    text = end == std::string_view::npos ? std::string_view() : Slice(text, end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    std::string_view reason;
    if (equals == std::string_view::npos) {
      reason = "a setting is name = value";
    } else {
      reason =
          ApplySetting(Trimmed(Slice(line, 0, equals)), Trimmed(Slice(line, equals + 1)), settings);
    }
    if (!reason.empty()) {
      problem->line = line_number;
      problem->reason = reason;
      return false;
    }
  }
  return true;
}

bool IsExcludedName(const IbbsSettings& settings, std::string_view name) {
  for (size_t i = 0; i < settings.excluded_count; ++i) {
    if (SameIgnoringAsciiCase(settings.excluded[i].view(), name)) return true;
  }
  return false;
}

}  // namespace caldex
