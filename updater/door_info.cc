/*
 * Reads the caller's details from the board's door information file into a DoorInfo. ReadDoorInfo
 * picks the path and opens the file, then ParseDoorInfo takes the values strictly in line order,
 * since the reader only moves forward here.
 */
#include "updater/door_info.h"

#include "common/board_file.h"
#include "common/caller_text.h"
#include "common/console.h"

namespace caldex {

void ParseDoorInfo(TextReader* reader, DoorInfo* door) {
  door->user_record = Low16Signed(reader->ReadInteger());  // line 1
  reader->ReadText(&door->name);                           // line 2
  reader->SkipLine();                                      // line 3
  door->security = Low16Signed(reader->ReadInteger());     // line 4
  // Unused lines still have to be skipped one by one, or each later field would read the wrong
  // line.
  for (int line = 5; line <= 8; ++line) reader->SkipLine();
  reader->ReadText(&door->city);                                    // line 9
  reader->SkipLine();                                               // line 10
  // Only the low byte is kept, so 300 would become node 44.
  door->node = static_cast<uint8_t>(reader->ReadInteger() & 0xFF);  // line 11
  reader->SkipLine();                                               // line 12
  door->rate = reader->ReadInteger();                               // line 13
  for (int line = 14; line <= 18; ++line) reader->SkipLine();
  reader->ReadText(&door->alias);  // line 19
  // Cleaned once here, so that the duplicate test, the list, both bulletins
  // and LASTCALL.FD all get the same text.
  door->name = WithoutControlBytes(door->name);
  door->city = WithoutControlBytes(door->city);
  door->alias = WithoutControlBytes(door->alias);
}

bool ReadDoorInfo(const Config& config, DoorInfo* door, std::string_view drop_file,
                  Failure* failure) {
  const ConfigText joined = JoinDosPath(config.door_directory, "\\TRIBBS.SYS");
  // A view into `joined` or the caller's text, so `joined` has to stay alive until the last use of
  // `path`.
  const std::string_view path = drop_file.empty() ? joined.view() : drop_file;
  ResolvedPath resolved;
  BoardFile file = OpenTextFile(path, &resolved);
  if (!file.is_open()) {
    *failure = Failure::OpenFailed(path, path, resolved);
    return false;
  }
  TextReader reader(&file);
  ParseDoorInfo(&reader, door);
  return true;
}

}  // namespace caldex
