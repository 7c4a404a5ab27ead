#include "updater/door_info.h"

#include <unistd.h>

#include "common/console.h"

namespace caldex {

void ParseDoorInfo(TextReader* reader, DoorInfo* door) {
  door->user_record = Low16Signed(reader->ReadInteger());  // line 1
  reader->ReadText(&door->name);                           // line 2
  reader->SkipLine();                                      // line 3
  door->security = Low16Signed(reader->ReadInteger());     // line 4
  for (int line = 5; line <= 8; ++line) reader->SkipLine();
  reader->ReadText(&door->city);                                    // line 9
  reader->SkipLine();                                               // line 10
  door->node = static_cast<uint8_t>(reader->ReadInteger() & 0xFF);  // line 11
  reader->SkipLine();                                               // line 12
  door->rate = reader->ReadInteger();                               // line 13
  for (int line = 14; line <= 18; ++line) reader->SkipLine();
  reader->ReadText(&door->alias);  // line 19
}

void ReadDoorInfo(const Config& config, DoorInfo* door) {
  const ConfigText path = JoinDosPath(config.door_directory, "\\TRIBBS.SYS");
  const int fd = OpenTextFile(path.view());
  if (fd < 0) ReportFileError(path.view(), true);
  TextReader reader(fd);
  ParseDoorInfo(&reader, door);
  close(fd);
}

}  // namespace caldex
