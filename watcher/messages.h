// Every line caldex-watch writes on standard error, each a whole template
// (common/diagnostics.h) or a reason said inside one. Each line starts with
// the node directory it is about, or with "caldex-watch", and kLineSeparator; caldex-watch(1) lists
// them all under DIAGNOSTICS. Besides these, the runs' own lines pass through (caldex(1) lists
// them), each after the node directory, and a refused configuration's line, or a directory that
// cannot be opened, takes the reason OpenFailureLine or UnmappedDriveLine gives
// (common/board_file.h, common/dos_path.h) inside the watcher's own line.
#ifndef CALDEX_WATCHER_MESSAGES_H_
#define CALDEX_WATCHER_MESSAGES_H_

#include <string_view>

#include "common/diagnostics.h"

namespace caldex {

constexpr std::string_view kWatcherProgram = "caldex-watch";
constexpr std::string_view kLineSeparator = ": ";

// The command line.
constexpr LineTemplate kCaldexNeedsPath{"--caldex needs the path of the caldex to run"};
constexpr LineTemplate kTimeoutNeedsSeconds{
    "--timeout needs a whole number of seconds from 1 to 86400"};
constexpr LineTemplate kThenNeedsCommand{
    "--then needs a command to run after each run that changed the list"};
constexpr LineTemplate kThenTimeoutNeedsSeconds{
    "--then-timeout needs a whole number of seconds from 1 to 86400"};
constexpr LineTemplate kWatchUnknownOption{"unknown option %s (try --help)"};
constexpr LineTemplate kEmptyDirectoryName{"an empty directory name"};
constexpr LineTemplate kDirectoriesAtMost{"at most %s directories"};
constexpr LineTemplate kNoDirectory{"no directory to watch (try --help)"};
// No directory, started from a service's settings (its variables are in the
// environment): which setting was empty (kSettingEmpty, kSettingNotSet), the
// ones caldex-watch reads, and the first unknown one among them.
constexpr LineTemplate kNoDirectoryInSettings{
    "no directory to watch: CALDEX_WATCH_DIRECTORIES %s (the settings caldex-watch reads: "
    "CALDEX_DRIVE_C and the other drives, CALDEX_WATCH_DIRECTORIES, CALDEX_WATCH_OPTIONS, "
    "CALDEX_WATCH_THEN, CALDEX_WATCH_WRITABLE)"};
constexpr LineTemplate kNoDirectoryInSettingsUnknown{
    "no directory to watch: CALDEX_WATCH_DIRECTORIES %s (the settings caldex-watch reads: "
    "CALDEX_DRIVE_C and the other drives, CALDEX_WATCH_DIRECTORIES, CALDEX_WATCH_OPTIONS, "
    "CALDEX_WATCH_THEN, CALDEX_WATCH_WRITABLE); %s is not one of them"};
constexpr std::string_view kSettingEmpty = "is empty";
constexpr std::string_view kSettingNotSet = "is not set";
constexpr LineTemplate kWritableNeedsDirectory{
    "--also-writable needs a host directory that runs may write outside the drives"};
constexpr LineTemplate kWritableNotAbsolute{
    "--also-writable and CALDEX_WATCH_WRITABLE take absolute host directories, not %s"};
constexpr LineTemplate kWritablePlacesAtMost{
    "at most %s places that runs may write outside the drives"};
constexpr LineTemplate kWritableVariableTooLong{"CALDEX_WATCH_WRITABLE is too long"};

// Starting up and stopping.
constexpr LineTemplate kNotAsRoot{
    "will not run as root: run it as the board's user (caldex-watch@USER.service)"};
// The same on a host that systemd does not run.
constexpr LineTemplate kNotAsRootWithoutSystemd{
    "will not run as root: run it as the board's user (see Without systemd in caldex-watch(1))"};
constexpr LineTemplate kWhereIsCaldex{
    "cannot tell where this program lies; name caldex with --caldex"};
constexpr LineTemplate kCannotRun{"cannot run %s: %s"};
constexpr LineTemplate kCannotSetUp{"cannot set up the watching: %s"};
// The directory the private one was to be made in, why.
constexpr LineTemplate kNoPrivateDirectory{
    "cannot make a private directory for the calls' drop files in %s: %s"};
constexpr LineTemplate kPrivateNameTooLong{"the private directory's name is too long"};
constexpr LineTemplate kCannotOpenPrivate{"cannot open %s: %s"};
constexpr LineTemplate kTooManyVariables{
    "the environment has too many variables; the runs get only the first ones"};
// Whether the kernel confines the runs (run_confinement.h): the ABI, or why not.
constexpr LineTemplate kConfined{
    "the kernel confines each run to the mapped drives (Landlock ABI %s)"};
constexpr LineTemplate kNotConfined{
    "the kernel has no Landlock (%s): runs go on without the kernel's confinement, under the "
    "path rules alone"};
// In a child, when the restriction could not be put in force: it ends.
constexpr LineTemplate kCannotConfine{"cannot confine the program to the mapped drives: %s"};
constexpr LineTemplate kPollFailed{"poll failed: %s"};
constexpr LineTemplate kStopping{"stopping"};
constexpr LineTemplate kStoppingAfterRun{"stopping after the current run"};
constexpr LineTemplate kMissedEvents{
    "missed events (inotify queue overflow), looking through every directory"};
// caldex-watch.exe's own lines, where Windows differs.
constexpr LineTemplate kNotElevated{
    "will not run elevated as Administrator: run it as the board's user"};
constexpr LineTemplate kWaitFailed{"waiting for changes failed: %s"};
constexpr LineTemplate kMissedChanges{
    "missed changes (the directory's change buffer overflowed), looking through it"};

// The watched directories, by their host directory.
constexpr LineTemplate kWatching{"watching %s"};
constexpr LineTemplate kDirectoryBack{"directory is back, watching %s"};
constexpr LineTemplate kDirectoryGone{"directory is gone; watching it again once it is back"};
constexpr LineTemplate kDirectoryNameTooLong{
    "the directory's name is too long; looking for it every second"};
// The host directory, why.
constexpr LineTemplate kCannotWatch{"cannot watch %s: %s; looking for it every second"};
// What kept it from opening (OpenFailureLine, UnmappedDriveLine).
constexpr LineTemplate kLookingForIt{"%s; looking for it every second"};
// A node directory that others may write must have the sticky bit, or a
// member could rename or replace the requests and replies of others: the
// host directory, its write bits (kWriteBits).
constexpr LineTemplate kCannotWatchOpenToOthers{
    "cannot watch %s: it has the %s: chmod +t it; looking for it every second"};

// The node's lock (node_claim.h): its name, why.
constexpr LineTemplate kCannotLock{
    "cannot lock %s (%s); served all the same, without the check for another caldex-watch"};
constexpr LineTemplate kNothingLeft{
    "no directory left to watch: each is served by another caldex-watch"};

// Requests. What is wrong with one, said after its name (kRequestNotRun),
// with the system's reason where there is one (kRequestNotRunWhy).
constexpr LineTemplate kIsSymbolicLink{"is a symbolic link"};
constexpr LineTemplate kIsDirectory{"is a directory"};
constexpr LineTemplate kIsFifo{"is a FIFO"};
constexpr LineTemplate kIsNotRegular{"is not a regular file"};
constexpr LineTemplate kCannotBeRead{"cannot be read"};
constexpr LineTemplate kIsEmpty{"is empty"};
constexpr LineTemplate kRunFileTooLong{"is longer than 4096 bytes"};
constexpr LineTemplate kHoldsBinary{"holds binary data"};
constexpr LineTemplate kSnapshotTooLong{"is longer than 8192 bytes"};
constexpr LineTemplate kHasOtherNames{"has other names (hard links)"};
constexpr LineTemplate kCutShort{"stops short of its END line and has not changed for 30 seconds"};
// CALDEX.COM's requests that break its format (snapshot_request.cc).
constexpr LineTemplate kNotARequest{"is not a CALDEX REQUEST"};
constexpr LineTemplate kOtherVersion{"is of another version than CALDEX REQUEST 1"};
constexpr LineTemplate kNoSequence{"has no SEQUENCE of 8 hexadecimal digits"};
constexpr LineTemplate kNoTime{"has no TIME of a DOS date and time"};
constexpr LineTemplate kNoDirectoryLine{"has no DIRECTORY of a DOS drive"};
constexpr LineTemplate kNoArgument{"has no ARGUMENT of one word"};
constexpr LineTemplate kNoDrop{"has no DROP byte count up to 4096"};
constexpr LineTemplate kNoEnd{"does not end in an END line after its DROP bytes"};
constexpr LineTemplate kBytesAfterEnd{"has bytes after its END line"};
constexpr LineTemplate kNoDropFile{"holds no TRIBBS.SYS: CALDEX.COM could not read the node's"};
// The request's name, what is wrong, the reason.
constexpr LineTemplate kRequestNotRun{"%s %s, not run"};
constexpr LineTemplate kRequestNotRunWhy{"%s %s (%s), not run"};
// A CALDEX.RUN in a watched directory that no CALDEX_DRIVE_<letter> holds:
// its run would have no DOS directory.
constexpr LineTemplate kNodeOnNoDrive{"%s is in a directory on no mapped drive, not run"};
// A request that ran and cannot be removed: its name, why.
constexpr LineTemplate kCannotBeRemoved{"%s cannot be removed (%s), will not be run again"};
// Claiming a request, keeping a refused one aside: its name, why, and the
// node directory caldex-watch's user needs to write. In a directory with
// the sticky bit, only a file's owner or the directory's may rename it.
constexpr LineTemplate kClaimNeedsWrite{
    "%s cannot be claimed (%s): caldex-watch's user needs write permission on %s, not run"};
constexpr LineTemplate kClaimNeedsOwnership{
    "%s cannot be claimed (%s): caldex-watch's user needs write permission on %s (its sticky "
    "bit: and to own the file or the directory), not run"};
constexpr LineTemplate kClaimedIsThere{
    "%s cannot be claimed: a claimed request of its number is there, not run"};
constexpr LineTemplate kKeepNeedsWrite{
    "%s cannot be kept aside (%s): caldex-watch's user needs write permission on %s, not run "
    "again until caldex-watch starts again"};
constexpr LineTemplate kKeepNeedsOwnership{
    "%s cannot be kept aside (%s): caldex-watch's user needs write permission on %s (its sticky "
    "bit: and to own the file or the directory), not run again until caldex-watch starts again"};
// Every name it could be kept under is taken.
constexpr LineTemplate kKeepNamesTaken{
    "%s cannot be kept aside (%s), not run again until caldex-watch starts again"};
// The request, the name it is kept under, the name that runs it.
constexpr LineTemplate kKeptAs{
    "%s kept as %s; once its cause is mended, rename it to %s to run it"};
// The refused requests of a burst beyond the ones said whole, and the node directory.
constexpr LineTemplate kMoreRefused{"and %s more refused requests in %s"};
// The request, the caller and the node of the list's newest record.
constexpr LineTemplate kListedBefore{
    "%s was listed before its run was cut off (%s on node %s), not run again"};
// The node directory, the process.
constexpr LineTemplate kServedByAnother{"%s is served by another caldex-watch, process %s"};

// The configuration a request names: the request, the configuration, why
// (OpenFailureLine's line, or one of the reasons below).
constexpr LineTemplate kConfigRefused{"%s names %s: %s, not run"};
constexpr LineTemplate kConfigCannotOpen{"it cannot be opened (%s)"};
constexpr LineTemplate kConfigNotRegular{"it is not a regular file"};
constexpr LineTemplate kConfigHasNames{"it has %s names"};
// The owner's user id, on Linux; on Windows the last part of its SID.
constexpr LineTemplate kConfigBelongsTo{
    "it belongs to user %s, neither caldex-watch's user nor root"};
constexpr LineTemplate kConfigBelongsToOnWindows{
    "it belongs to user %s, neither caldex-watch's user nor the Administrators nor SYSTEM"};
constexpr LineTemplate kConfigAccessListLetsOthers{"its access list lets others write it"};
// The write bits (kWriteBits).
constexpr LineTemplate kConfigHasThe{"it has the %s"};
// Its own directory or one above it: the directory, its owner or write bits.
constexpr LineTemplate kOwnDirectoryBelongsTo{
    "its directory %s belongs to user %s, neither caldex-watch's user nor root"};
constexpr LineTemplate kAboveBelongsTo{
    "the directory %s above it belongs to user %s, neither caldex-watch's user nor root"};
constexpr LineTemplate kOwnDirectoryHasThe{"its directory %s has the %s"};
constexpr LineTemplate kAboveHasThe{"the directory %s above it has the %s"};
constexpr LineTemplate kConfigMoved{"it was moved while it was looked at"};
// The write bits a refusal names (DescribeWriteBits), and the mode after them.
constexpr std::string_view kGroupWriteBit = "group write bit";
constexpr std::string_view kOtherWriteBit = "other write bit";
constexpr std::string_view kGroupAndOtherWriteBits = "group and other write bits";
constexpr std::string_view kAndNoStickyBit = " and no sticky bit";
// The bits, what follows them (kAndNoStickyBit or nothing), the mode.
constexpr LineTemplate kWriteBits{"%s%s (mode %s)"};

// Runs: the argument, and for a call of CALDEX.COM its request, the
// call's time and its DOS directory.
constexpr LineTemplate kRunningCaldex{"running caldex %s"};
constexpr LineTemplate kRunningCall{"running caldex %s for %s, the call of %s in %s"};
// caldex, why (a queued run's reason, kQueued).
constexpr LineTemplate kCannotStart{"cannot start %s: %s"};
// From the child, after fork: the program, why.
constexpr LineTemplate kChildCannotStart{"Cannot start %s: %s"};
// "caldex" or kThenWhat, the seconds.
constexpr LineTemplate kTookLonger{"%s took longer than %s seconds and was killed"};
// The reply file to CALDEX.COM, by its name.
constexpr LineTemplate kReplySymbolicLink{"%s is a symbolic link, no reply written"};
constexpr LineTemplate kReplyNotRegular{"%s is not a regular file, no reply written"};
constexpr LineTemplate kReplyOtherNames{"%s has other names (hard links), no reply written"};
constexpr LineTemplate kReplyCannotOpen{"%s cannot be opened (%s), no reply written"};
constexpr LineTemplate kReplyCannotWrite{"%s cannot be written (%s)"};

// What came of a run (run_report.h): the caller listed and the node, or
// why nobody was; a reason is caldex's first error line or kCaldexEnded.
constexpr LineTemplate kListed{"listed %s on node %s"};
constexpr LineTemplate kListedNotAllWritten{
    "listed %s on node %s, but a file was not written (%s)"};
constexpr LineTemplate kNewestUnreadable{"the list changed, but its newest record cannot be read"};
constexpr LineTemplate kNotListedKilled{"not listed: caldex was killed"};
constexpr LineTemplate kNotListedSignal{"not listed: caldex was ended by signal %s"};
constexpr LineTemplate kNotListedExit{"not listed: caldex ended with exit status %s"};
constexpr LineTemplate kNotListedSameCaller{"not listed: the same caller again"};
constexpr LineTemplate kNotListedError{"not listed: an error (%s)"};
constexpr LineTemplate kNotListedOutsideRange{
    "not listed: the caller's security level is outside the node's range"};
constexpr LineTemplate kNotListedRefused{"not listed: refused (%s)"};
constexpr LineTemplate kCaldexEnded{"caldex ended with exit status %s"};
// A run for later: why, and the seconds until it is tried again.
constexpr LineTemplate kQueued{"queued: %s; tried again in %s seconds"};
constexpr LineTemplate kDropFileNotWritten{"its drop file cannot be written (%s)"};

// The --then command.
constexpr LineTemplate kThenRunning{"the list changed, running the --then command"};
constexpr LineTemplate kThenNoNodeDir{
    "the directory's name is too long for CALDEX_NODE_DIR; the command runs without it"};
constexpr LineTemplate kThenNoShell{"cannot start /bin/sh for the --then command: %s"};
constexpr LineTemplate kThenNoCommandShell{
    "cannot start the command shell (ComSpec) for the --then command: %s"};
constexpr LineTemplate kThenFailed{"the --then command failed with exit status %s"};
constexpr LineTemplate kThenSignal{"the --then command was ended by signal %s"};
constexpr std::string_view kThenWhat = "the --then command";
// After the directory, in front of each line the command writes.
constexpr std::string_view kThenPrefix = ": then";

}  // namespace caldex

#endif  // CALDEX_WATCHER_MESSAGES_H_
