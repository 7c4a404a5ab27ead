#include "updater/door_info.h"

#include <unistd.h>

#include "common/console.h"
#include "common/file_ops.h"

namespace caldex {

namespace {

// Takes the control bytes 0 to 31 and 127 out of a text the caller typed.
// Written into a bulletin, they would reach the next caller's terminal: ESC
// sequences that clear the screen, move the cursor over earlier rows, or
// change the terminal's modes, and BEL, BS or NUL. Code page 437 letters
// and symbols (128 to 255) stay.
void RemoveControlBytes(EntryText* text) {
  char kept[EntryText::kCapacity];
  size_t length = 0;
  for (char c : text->view()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) kept[length++] = c;
  }
  text->Assign(std::string_view(kept, length));
}

}  // namespace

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
  // Cleaned once here, so that the duplicate test, the list, both bulletins
  // and LASTCALL.FD all get the same text.
  RemoveControlBytes(&door->name);
  RemoveControlBytes(&door->city);
  RemoveControlBytes(&door->alias);
}

void ReadDoorInfo(const Config& config, DoorInfo* door, std::string_view drop_file) {
  const ConfigText joined = JoinDosPath(config.door_directory, "\\TRIBBS.SYS");
  const std::string_view path = drop_file.empty() ? joined.view() : drop_file;
  ResolvedPath resolved;
  const int fd = OpenTextFile(path, &resolved);
  if (fd < 0) ReportOpenFailureAndExit(path, path, resolved);
  TextReader reader(fd);
  ParseDoorInfo(&reader, door);
  close(fd);
}

}  // namespace caldex
