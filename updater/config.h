// The seven-line configuration file of a node, named by the first argument.
//
//   line  field                     read as
//   ----  ------------------------  ------------------------------
//      1  door directory            text, up to 80 characters
//      2  minimum security          integer, low 16 bits signed
//      3  maximum security          integer, low 16 bits signed
//      4  name mode                 text, up to 5 ("ALIAS": list aliases)
//      5  LASTCALL.FD directory     text, up to 80, or "FD OFF"
//      6  plain bulletin path       text, up to 80 (empty: standard output)
//      7  ANSI bulletin path        text, up to 80 (empty: standard output)
//
// Missing lines leave texts empty and integers 0; lines after the seventh
// are never read.
#ifndef CALDEX_UPDATER_CONFIG_H_
#define CALDEX_UPDATER_CONFIG_H_

#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
#include "common/failure.h"
#include "updater/text_file.h"

namespace caldex {

using ConfigText = CountedString<80>;

struct Config {
  ConfigText door_directory;
  int16_t min_security = 0;
  int16_t max_security = 0;
  CountedString<5> name_mode;
  ConfigText last_call_directory;
  ConfigText plain_bulletin_path;
  ConfigText ansi_bulletin_path;
  ConfigText config_path;  // expanded, in capitals, as error messages show it
};

// The directory text followed by a file name such as "\\TRIBBS.SYS", cut to
// 80; after a host directory the backslash becomes a slash.
ConfigText JoinDosPath(const ConfigText& directory, std::string_view name);

// Reads the seven lines into `config`, leaving config_path alone.
void ParseConfig(TextReader* reader, Config* config);

// Reads the file that `argument` names (empty: none given), a relative name
// taken against the DOS directory `dos_directory` when that is not empty.
// False, with what went wrong in `failure`, when there is none, it cannot
// be opened, or it is not the file caldex-watch checked.
bool ReadConfigArgument(std::string_view argument, std::string_view dos_directory, Config* config,
                        Failure* failure);

}  // namespace caldex

#endif  // CALDEX_UPDATER_CONFIG_H_
