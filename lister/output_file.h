// Puts a finished listing in place as a whole, with the replacement the
// board's files use (common/board_file.h): written to a new temporary file in
// the target's directory (".NAME.PID", created with O_EXCL, never through a
// symbolic link), then renamed over the target, so a web server serving the
// target never sees half a file. The directory is reached under the link
// rule. The new file gets the mode 0666 less the umask, like any file a
// program creates.
#ifndef CALDEX_LISTER_OUTPUT_FILE_H_
#define CALDEX_LISTER_OUTPUT_FILE_H_

#include <cstddef>

namespace caldex {

// True when the target holds `data`; false with errno set, and nothing left
// behind, when it could not be written.
bool WriteOutputFile(const char* path, const char* data, size_t length);

}  // namespace caldex

#endif  // CALDEX_LISTER_OUTPUT_FILE_H_
