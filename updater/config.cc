#include "updater/config.h"

#include <unistd.h>

#include <string_view>

#include "common/console.h"
#include "common/dos_path.h"
#include "common/slice.h"

namespace caldex {

ConfigText JoinDosPath(const ConfigText& directory, std::string_view name) {
  // A host directory ("/srv/bbs/node1") takes a slash, so that the joined
  // path stays a host path.
  const std::string_view dir = directory.view();
  const bool host = !dir.empty() && dir[0] == '/' && dir.find('\\') == std::string_view::npos;
  if (host && !name.empty() && name[0] == '\\') {
    return JoinTexts<ConfigText::kCapacity>({dir, "/", Slice(name, 1)});
  }
  return JoinTexts<ConfigText::kCapacity>({dir, name});
}

void ParseConfig(TextReader* reader, Config* config) {
  reader->ReadText(&config->door_directory);
  config->min_security = Low16Signed(reader->ReadInteger());
  config->max_security = Low16Signed(reader->ReadInteger());
  reader->ReadText(&config->name_mode);
  reader->ReadText(&config->last_call_directory);
  reader->ReadText(&config->plain_bulletin_path);
  reader->ReadText(&config->ansi_bulletin_path);
}

void ReadConfig(int argc, const char* const* argv, Config* config) {
  // The shell has split the command line already: the first argument is the
  // path as it stands, and an empty one counts as none.
  if (argc < 2 || argv[1][0] == '\0') ReportFileError("NO CONFIG FILE SPECIFIED!", true);
  const std::string_view argument = Slice(std::string_view(argv[1]), 0, ConfigText::kCapacity);

  char expanded[ConfigText::kCapacity];
  config->config_path.Assign(
      std::string_view(expanded, ExpandPathForDisplay(argument, expanded, sizeof(expanded))));

  const int fd = OpenTextFile(argument);
  if (fd < 0) ReportFileError(config->config_path.view(), true);
  TextReader reader(fd);
  ParseConfig(&reader, config);
  close(fd);
}

}  // namespace caldex
