#include "updater/config.h"

#include <stdlib.h>

#include <string_view>

#include "common/board_file.h"
#include "common/checked_config.h"
#include "common/console.h"
#include "common/dos_path.h"
#include "common/slice.h"
#include "updater/messages.h"
#include "updater/run_options.h"

namespace caldex {

ConfigText JoinDosPath(const ConfigText& directory, std::string_view name) {
  // A host directory ("/srv/bbs/node1") takes a slash, so that the joined
  // path stays a host path.
  const std::string_view dir = directory.view();
  if (IsHostPath(dir) && !name.empty() && name[0] == '\\') {
    return JoinTexts<ConfigText::kCapacity>({dir, "/", Slice(name, 1)});
  }
  return JoinTexts<ConfigText::kCapacity>({dir, name});
}

void ParseConfig(TextReader* reader, Config* config) {
  // Notepad's "UTF-8 with BOM" puts a byte order mark before line 1, which
  // would otherwise be part of the door directory. Only these three bytes at
  // the very start are skipped; the lines are read as they were.
  reader->SkipStart(kUtf8ByteOrderMark);
  reader->ReadText(&config->door_directory);
  config->min_security = Low16Signed(reader->ReadInteger());
  config->max_security = Low16Signed(reader->ReadInteger());
  reader->ReadText(&config->name_mode);
  reader->ReadText(&config->last_call_directory);
  reader->ReadText(&config->plain_bulletin_path);
  reader->ReadText(&config->ansi_bulletin_path);
}

namespace {

// A run that caldex-watch started after checking the configuration file goes
// on only with that very file; one put under its name since then, or a
// variable that names no file, ends the run before anything is written.
bool IsCheckedConfig(const Config& config, const FileStatus& opened, Failure* failure) {
  const char* value = getenv(kCheckedConfigVariable.data());
  if (value == nullptr) return true;
  CheckedConfig checked;
  const CheckedConfig found = {.device = static_cast<uint64_t>(opened.identity.device),
                               .inode = static_cast<uint64_t>(opened.identity.inode)};
  if (ParseCheckedConfig(value, &checked) && checked == found) return true;
  *failure = Failure::Line(kNotTheCheckedConfig, {config.config_path.view()});
  return false;
}

}  // namespace

bool ReadConfigArgument(std::string_view given, std::string_view dos_directory, Config* config,
                        Failure* failure) {
  // The shell has split the command line already: the first argument is the
  // path as it stands (a blank inside it belongs to it), and an empty one
  // counts as none.
  static_assert(kConfigArgumentLimit == ConfigText::kCapacity);
  const std::string_view cut = ConfigArgumentAsTaken(given);
  if (cut.empty()) {
    *failure = Failure::FileError(kNoConfigFile, {});
    return false;
  }
  // On DOS a relative name was taken against the call's current directory.
  char joined[2 * ConfigText::kCapacity];
  const std::string_view argument =
      dos_directory.empty()
          ? cut
          : std::string_view(joined, JoinDosDirectory(dos_directory, cut, joined, sizeof(joined)));

  char expanded[ConfigText::kCapacity];
  config->config_path.Assign(
      std::string_view(expanded, ExpandPathForDisplay(argument, expanded, sizeof(expanded))));

  ResolvedPath resolved;
  FileStatus opened;
  BoardFile file = OpenTextFile(argument, &resolved, &opened);
  if (!file.is_open()) {
    *failure = Failure::OpenFailed(config->config_path.view(), argument, resolved);
    return false;
  }
  if (!IsCheckedConfig(*config, opened, failure)) return false;
  TextReader reader(&file);
  // Notepad's "Unicode" is UTF-16, whose every other byte is NUL: no line of
  // it would read as meant.
  if (reader.StartsWith(kUtf16LittleEndianMark) || reader.StartsWith(kUtf16BigEndianMark)) {
    *failure = Failure::Line(kConfigIsUnicode, {config->config_path.view()});
    return false;
  }
  ParseConfig(&reader, config);
  return true;
}

}  // namespace caldex
