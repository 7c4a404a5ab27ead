// Every line caldex-watch writes on standard error, and the fixed texts it
// builds them from. Each line starts with the node directory it is about,
// or with "caldex-watch", and kLineSeparator; caldex-watch(1) lists them
// all under DIAGNOSTICS. Besides these, the runs' own lines pass through
// (caldex(1) lists them), each after the node directory, and a refused
// configuration's line, or a directory that cannot be opened, takes the
// reason OpenFailureLine or UnmappedDriveLine gives (common/board_file.h,
// common/dos_path.h) inside the watcher's own line.
#ifndef CALDEX_WATCHER_MESSAGES_H_
#define CALDEX_WATCHER_MESSAGES_H_

#include <string_view>

#include "common/messages.h"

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
constexpr std::string_view kNotAsRoot =
    "will not run as root: run it as the board's user (caldex-watch@USER.service)";
// The same on a host that systemd does not run.
constexpr std::string_view kNotAsRootWithoutSystemd =
    "will not run as root: run it as the board's user (see Without systemd in caldex-watch(1))";
constexpr LineTemplate kWhereIsCaldex{
    "cannot tell where this program lies; name caldex with --caldex"};
constexpr LineTemplate kCannotRun{"cannot run %s: %s"};
constexpr std::string_view kCannotSetUp = "cannot set up the watching: ";
constexpr std::string_view kNoPrivateDirectory =
    "cannot make a private directory for the calls' drop files in ";
constexpr std::string_view kPrivateNameTooLong = "the private directory's name is too long";
constexpr std::string_view kCannotOpenPrivate = "cannot open ";
constexpr std::string_view kTooManyVariables =
    "the environment has too many variables; the runs get only the first ones";
// Whether the kernel confines the runs (run_confinement.h).
constexpr std::string_view kConfinedStart =
    "the kernel confines each run to the mapped drives (Landlock ABI ";
constexpr std::string_view kConfinedEnd = ")";
// In a child, when the restriction could not be put in force: it ends.
constexpr std::string_view kCannotConfine = "cannot confine the program to the mapped drives: ";
constexpr std::string_view kNotConfinedStart = "the kernel has no Landlock (";
constexpr std::string_view kNotConfinedEnd =
    "): runs go on without the kernel's confinement, under the path rules alone";
constexpr std::string_view kPollFailed = "poll failed: ";
constexpr std::string_view kStopping = "stopping";
constexpr std::string_view kStoppingAfterRun = "stopping after the current run";
constexpr std::string_view kMissedEvents =
    "missed events (inotify queue overflow), looking through every directory";
// caldex-watch.exe's own lines, where Windows differs.
constexpr std::string_view kNotElevated =
    "will not run elevated as Administrator: run it as the board's user";
constexpr std::string_view kWaitFailed = "waiting for changes failed: ";
constexpr std::string_view kMissedChanges =
    "missed changes (the directory's change buffer overflowed), looking through it";

// The watched directories.
constexpr std::string_view kWatching = "watching ";
constexpr std::string_view kDirectoryBack = "directory is back, watching ";
constexpr std::string_view kDirectoryGone = "directory is gone; watching it again once it is back";
constexpr std::string_view kDirectoryNameTooLong = "the directory's name is too long";
constexpr std::string_view kCannotWatch = "cannot watch ";
constexpr std::string_view kLookingEverySecond = "; looking for it every second";
// A node directory that others may write must have the sticky bit, or a
// member could rename or replace the requests and replies of others.
constexpr std::string_view kWatchedDirectoryHasThe = ": it has the ";
constexpr std::string_view kChmodSticky = ": chmod +t it";

// Requests: "<name> <refusal> (<reason>)<consequence>".
constexpr std::string_view kIsSymbolicLink = "is a symbolic link";
constexpr std::string_view kIsDirectory = "is a directory";
constexpr std::string_view kIsFifo = "is a FIFO";
constexpr std::string_view kIsNotRegular = "is not a regular file";
constexpr std::string_view kCannotBeRead = "cannot be read";
constexpr std::string_view kIsEmpty = "is empty";
constexpr std::string_view kRunFileTooLong = "is longer than 4096 bytes";
constexpr std::string_view kHoldsBinary = "holds binary data";
constexpr std::string_view kSnapshotTooLong = "is longer than 8192 bytes";
constexpr std::string_view kHasOtherNames = "has other names (hard links)";
constexpr std::string_view kCutShort =
    "stops short of its END line and has not changed for 30 seconds";
// Claiming a request, keeping a refused one aside, the node's lock.
constexpr std::string_view kCannotBeClaimed = "cannot be claimed";
constexpr std::string_view kCannotBeKept = "cannot be kept aside";
constexpr std::string_view kUserNeedsWrite = ": caldex-watch's user needs write permission on ";
constexpr std::string_view kOrOwnership = " (its sticky bit: and to own the file or the directory)";
constexpr std::string_view kClaimedIsThere = ": a claimed request of its number is there";
constexpr std::string_view kNotRunAgainHere = ", not run again until caldex-watch starts again";
constexpr std::string_view kListedBefore = " was listed before its run was cut off (";
constexpr std::string_view kListedBeforeEnd = "), not run again";
constexpr std::string_view kKeptAs = " kept as ";
constexpr std::string_view kRenameBack = "; once its cause is mended, rename it to ";
constexpr std::string_view kToRunIt = " to run it";
constexpr std::string_view kAndMore = "and ";
constexpr std::string_view kMoreRefused = " more refused requests in ";
constexpr std::string_view kServedByAnother = " is served by another caldex-watch, process ";
constexpr std::string_view kCannotLock = "cannot lock ";
constexpr std::string_view kServedUnlocked =
    "; served all the same, without the check for another caldex-watch";
constexpr std::string_view kNothingLeft =
    "no directory left to watch: each is served by another caldex-watch";
constexpr std::string_view kCannotBeRemoved = "cannot be removed";
constexpr std::string_view kNotRun = ", not run";
constexpr std::string_view kNotRunAgain = ", will not be run again";
// CALDEX.COM's requests that break its format (snapshot_request.cc).
constexpr std::string_view kNotARequest = "is not a CALDEX REQUEST";
constexpr std::string_view kOtherVersion = "is of another version than CALDEX REQUEST 1";
constexpr std::string_view kNoSequence = "has no SEQUENCE of 8 hexadecimal digits";
constexpr std::string_view kNoTime = "has no TIME of a DOS date and time";
constexpr std::string_view kNoDirectoryLine = "has no DIRECTORY of a DOS drive";
constexpr std::string_view kNoArgument = "has no ARGUMENT of one word";
constexpr std::string_view kNoDrop = "has no DROP byte count up to 4096";
constexpr std::string_view kNoEnd = "does not end in an END line after its DROP bytes";
constexpr std::string_view kBytesAfterEnd = "has bytes after its END line";
constexpr std::string_view kNoDropFile =
    "holds no TRIBBS.SYS: CALDEX.COM could not read the node's";

// The configuration a request names: "<name> names <path>: <why>, not run".
constexpr std::string_view kNamesConfig = " names ";
// A CALDEX.RUN in a watched directory that no CALDEX_DRIVE_<letter> holds:
// its run would have no DOS directory.
constexpr std::string_view kNodeOnNoDrive = " is in a directory on no mapped drive";
constexpr std::string_view kConfigCannotOpen = "it cannot be opened (";
constexpr std::string_view kConfigNotRegular = "it is not a regular file";
constexpr std::string_view kConfigHas = "it has ";
constexpr std::string_view kConfigNames = " names";
constexpr std::string_view kConfigBelongsTo = "it belongs to user ";
constexpr std::string_view kConfigNeitherUser = ", neither caldex-watch's user nor root";
constexpr std::string_view kConfigHasThe = "it has the ";
constexpr std::string_view kConfigItsDirectory = "its directory ";
constexpr std::string_view kConfigDirectoryAbove = "the directory ";
constexpr std::string_view kOwnDirectoryHasThe = " has the ";
constexpr std::string_view kOwnDirectoryBelongsTo = " belongs to user ";
constexpr std::string_view kAboveHasThe = " above it has the ";
constexpr std::string_view kAboveBelongsTo = " above it belongs to user ";
constexpr std::string_view kConfigMoved = "it was moved while it was looked at";
// The write bits a refusal names (DescribeWriteBits), and the mode after them.
constexpr std::string_view kGroupWriteBit = "group write bit";
constexpr std::string_view kOtherWriteBit = "other write bit";
constexpr std::string_view kGroupAndOtherWriteBits = "group and other write bits";
constexpr std::string_view kAndNoStickyBit = " and no sticky bit";
constexpr std::string_view kModeOpen = " (mode ";
constexpr std::string_view kConfigNeitherUserNorAdministrators =
    ", neither caldex-watch's user nor the Administrators nor SYSTEM";
constexpr std::string_view kConfigAccessListLetsOthers = "its access list lets others write it";

// Runs.
constexpr std::string_view kRunningCaldex = "running caldex ";
constexpr std::string_view kRunningFor = " for ";
constexpr std::string_view kRunningCallOf = ", the call of ";
constexpr std::string_view kRunningIn = " in ";
constexpr std::string_view kCannotStart = "cannot start ";
constexpr std::string_view kChildCannotStart = "Cannot start ";  // from the child, after fork
constexpr std::string_view kTookLonger = " took longer than ";
constexpr std::string_view kWasKilled = " seconds and was killed";
constexpr std::string_view kReplyNoReply = ", no reply written";
constexpr std::string_view kReplyCannotOpen = " cannot be opened (";
constexpr std::string_view kReplyCannotWrite = " cannot be written (";

// What came of a run (run_report.h).
constexpr std::string_view kListed = "listed ";
constexpr std::string_view kOnNode = " on node ";
constexpr std::string_view kNewestUnreadable =
    "the list changed, but its newest record cannot be read";
constexpr std::string_view kNotListed = "not listed: ";
constexpr std::string_view kCaldexKilled = "caldex was killed";
constexpr std::string_view kCaldexSignal = "caldex was ended by signal ";
constexpr std::string_view kCaldexExit = "caldex ended with exit status ";
constexpr std::string_view kSameCaller = "the same caller again";
constexpr std::string_view kAnError = "an error (";
constexpr std::string_view kOutsideRange =
    "the caller's security level is outside the node's range";
constexpr std::string_view kNotAllWritten = ", but a file was not written (";
constexpr std::string_view kRefusedBecause = "refused (";
constexpr std::string_view kQueued = "queued: ";
constexpr std::string_view kTriedAgainIn = "; tried again in ";
constexpr std::string_view kSeconds = " seconds";
constexpr std::string_view kDropFileNotWritten = "its drop file cannot be written (";

// The --then command.
constexpr std::string_view kThenRunning = "the list changed, running the --then command";
constexpr std::string_view kThenNoNodeDir =
    "the directory's name is too long for CALDEX_NODE_DIR; the command runs without it";
constexpr std::string_view kThenNoShell = "cannot start /bin/sh for the --then command: ";
constexpr std::string_view kThenNoCommandShell =
    "cannot start the command shell (ComSpec) for the --then command: ";
constexpr std::string_view kThenFailed = "the --then command failed with exit status ";
constexpr std::string_view kThenSignal = "the --then command was ended by signal ";
constexpr std::string_view kThenWhat = "the --then command";
constexpr std::string_view kThenPrefix = ": then";

// The lines not yet kept as whole templates, as their pieces.
constexpr LinePattern kWatcherLines[] = {
    // Starting up and stopping.
    {{kVaries, kLineSeparator, kNotAsRoot}},
    {{kVaries, kLineSeparator, kNotAsRootWithoutSystemd}},
    {{kVaries, kLineSeparator, kCannotSetUp, kVaries}},
    {{kVaries, kLineSeparator, kNoPrivateDirectory, kVaries, kLineSeparator, kVaries}},
    {{kVaries, kLineSeparator, kPrivateNameTooLong}},
    {{kVaries, kLineSeparator, kCannotOpenPrivate, kVaries, kLineSeparator, kVaries}},
    {{kVaries, kLineSeparator, kTooManyVariables}},
    {{kVaries, kLineSeparator, kConfinedStart, kVaries, kConfinedEnd}},
    {{kVaries, kLineSeparator, kNotConfinedStart, kVaries, kNotConfinedEnd}},
    {{kVaries, kLineSeparator, kCannotConfine, kVaries}},
    {{kVaries, kLineSeparator, kPollFailed, kVaries}},
    {{kVaries, kLineSeparator, kStopping}},
    {{kVaries, kLineSeparator, kStoppingAfterRun}},
    {{kVaries, kLineSeparator, kMissedEvents}},
    {{kVaries, kLineSeparator, kNotElevated}},
    {{kVaries, kLineSeparator, kWaitFailed, kVaries}},
    {{kVaries, kLineSeparator, kMissedChanges}},
    // The watched directories.
    {{kVaries, kLineSeparator, kWatching, kVaries}},
    {{kVaries, kLineSeparator, kDirectoryBack, kVaries}},
    {{kVaries, kLineSeparator, kDirectoryGone}},
    {{kVaries, kLineSeparator, kDirectoryNameTooLong, kLookingEverySecond}},
    {{kVaries, kLineSeparator, kCannotWatch, kVaries, kLookingEverySecond}},
    {{kVaries, kLineSeparator, kCannotWatch, kVaries, kChmodSticky, kLookingEverySecond}},
    // Requests refused.
    {{kVaries, kLineSeparator, kVaries, kIsSymbolicLink, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kIsDirectory, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kIsFifo, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kIsNotRegular, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeRead, kVaries}},
    {{kVaries, kLineSeparator, kVaries, kIsEmpty, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kRunFileTooLong, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kHoldsBinary, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kSnapshotTooLong, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kHasOtherNames, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kCutShort, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNotARequest, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kOtherVersion, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoSequence, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoTime, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoDirectoryLine, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoArgument, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoDrop, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoEnd, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kBytesAfterEnd, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNoDropFile, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kNodeOnNoDrive, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeRemoved, kVaries, kNotRunAgain}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeClaimed, kVaries, kUserNeedsWrite, kVaries,
      kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeClaimed, kVaries, kUserNeedsWrite, kVaries,
      kOrOwnership, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeClaimed, kClaimedIsThere, kNotRun}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeKept, kVaries, kUserNeedsWrite, kVaries,
      kNotRunAgainHere}},
    {{kVaries, kLineSeparator, kVaries, kCannotBeKept, kVaries, kUserNeedsWrite, kVaries,
      kOrOwnership, kNotRunAgainHere}},
    {{kVaries, kLineSeparator, kVaries, kKeptAs, kVaries, kRenameBack, kVaries, kToRunIt}},
    {{kVaries, kLineSeparator, kVaries, kListedBefore, kVaries, kOnNode, kVaries,
      kListedBeforeEnd}},
    {{kVaries, kLineSeparator, kAndMore, kVaries, kMoreRefused, kVaries}},
    {{kVaries, kLineSeparator, kVaries, kServedByAnother, kVaries}},
    {{kVaries, kLineSeparator, kCannotLock, kVaries, kServedUnlocked}},
    {{kVaries, kLineSeparator, kNothingLeft}},
    // The configuration a request names.
    {{kVaries, kNamesConfig, kVaries, kConfigCannotOpen, kVaries, kNotRun}},
    {{kVaries, kNamesConfig, kVaries, kConfigNotRegular, kNotRun}},
    {{kVaries, kConfigHas, kVaries, kConfigNames, kNotRun}},
    {{kVaries, kConfigBelongsTo, kVaries, kConfigNeitherUser, kNotRun}},
    {{kVaries, kNamesConfig, kVaries, kConfigHasThe, kVaries, kNotRun}},
    {{kVaries, kConfigItsDirectory, kVaries, kOwnDirectoryHasThe, kVaries, kNotRun}},
    {{kVaries, kConfigItsDirectory, kVaries, kOwnDirectoryBelongsTo, kVaries, kNotRun}},
    {{kVaries, kConfigDirectoryAbove, kVaries, kAboveHasThe, kVaries, kNotRun}},
    {{kVaries, kConfigDirectoryAbove, kVaries, kAboveBelongsTo, kVaries, kNotRun}},
    {{kVaries, kNamesConfig, kVaries, kConfigMoved, kNotRun}},
    {{kVaries, kConfigBelongsTo, kVaries, kConfigNeitherUserNorAdministrators, kNotRun}},
    {{kVaries, kNamesConfig, kVaries, kConfigAccessListLetsOthers, kNotRun}},
    // Runs.
    {{kVaries, kLineSeparator, kRunningCaldex, kVaries}},
    {{kVaries, kRunningFor, kVaries, kRunningCallOf, kVaries}},
    {{kVaries, kLineSeparator, kCannotStart, kVaries}},
    {{kVaries, kLineSeparator, kChildCannotStart, kVaries}},
    {{kVaries, kTookLonger, kVaries, kWasKilled}},
    {{kVaries, kLineSeparator, kVaries, kIsSymbolicLink, kReplyNoReply}},
    {{kVaries, kLineSeparator, kVaries, kIsNotRegular, kReplyNoReply}},
    {{kVaries, kLineSeparator, kVaries, kHasOtherNames, kReplyNoReply}},
    {{kVaries, kLineSeparator, kVaries, kReplyCannotOpen, kVaries, kReplyNoReply}},
    {{kVaries, kLineSeparator, kVaries, kReplyCannotWrite, kVaries}},
    // What came of a run.
    {{kVaries, kLineSeparator, kListed, kVaries, kOnNode, kVaries}},
    {{kVaries, kLineSeparator, kNewestUnreadable}},
    {{kVaries, kLineSeparator, kNotListed, kCaldexKilled}},
    {{kVaries, kLineSeparator, kNotListed, kCaldexSignal, kVaries}},
    {{kVaries, kLineSeparator, kNotListed, kCaldexExit, kVaries}},
    {{kVaries, kLineSeparator, kNotListed, kSameCaller}},
    {{kVaries, kLineSeparator, kNotListed, kAnError, kVaries}},
    {{kVaries, kLineSeparator, kNotListed, kOutsideRange}},
    {{kVaries, kLineSeparator, kListed, kVaries, kOnNode, kVaries, kNotAllWritten, kVaries}},
    {{kVaries, kLineSeparator, kNotListed, kRefusedBecause, kVaries}},
    {{kVaries, kLineSeparator, kQueued, kVaries, kTriedAgainIn, kVaries, kSeconds}},
    // The --then command.
    {{kVaries, kLineSeparator, kThenRunning}},
    {{kVaries, kLineSeparator, kThenNoNodeDir}},
    {{kVaries, kLineSeparator, kThenNoShell, kVaries}},
    {{kVaries, kLineSeparator, kThenFailed, kVaries}},
    {{kVaries, kLineSeparator, kThenSignal, kVaries}},
    {{kVaries, kThenPrefix, kLineSeparator, kVaries}},
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_MESSAGES_H_
