// Helpers of the end-to-end tests that play calls in a headless DOSBox.
#ifndef CALDEX_TESTS_DOSBOX_FIXTURE_H_
#define CALDEX_TESTS_DOSBOX_FIXTURE_H_

#include <string>
#include <vector>

namespace caldex::testing {

// Debian's dosbox, or the empty text where none is installed.
std::string FindDosBox();

// Lines as a DOS text file holds them, each ended by CR LF.
std::string DosLines(const std::vector<std::string>& lines);

// The callers' names in a plain bulletin, oldest first: the rows that start
// with the node number, name in columns 6 to 31.
std::vector<std::string> BulletinNames(const std::string& bulletin);

// A DOSBox configuration for a headless run: no sound, a fixed speed, drive
// C mounted from `drive_c`, then the autoexec lines and an EXIT, since
// DOSBox 0.74 ends after the autoexec only on an EXIT of its own.
std::string HeadlessDosBoxConfig(const std::string& drive_c,
                                 const std::vector<std::string>& autoexec);

// Seconds of the monotonic clock, for a test's own time.
double MonotonicSeconds();

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_DOSBOX_FIXTURE_H_
