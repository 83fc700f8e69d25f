#pragma once
// Every text the program composes at run time, with its key and English
// default. Call sites use these constants only.
#include "i18n/message.h"

namespace gleaner::msg {

// File statuses
inline constexpr Message Stat_1{"Stat_1", "Waiting"};
inline constexpr Message Stat_2{"Stat_2", "Error"};
inline constexpr Message Stat_3{"Stat_3", "Complete"};
inline constexpr Message Stat_4{"Stat_4", "Copying"};
inline constexpr Message Stat_5{"Stat_5", "Paused"};
inline constexpr Message Stat_6{"Stat_6", "Canceled"};
inline constexpr Message Stat_7{"Stat_7", "Skipped"};
inline constexpr Message Stat_8{"Stat_8", "Working"};

// Run log and run control
inline constexpr Message strProcessStart{"strProcessStart", "Started:"};
inline constexpr Message strProcessEnded{"strProcessEnded", "Finished:"};
inline constexpr Message strProcessCancel{"strProcessCancel", "Canceled"};
inline constexpr Message strProcessCancelConfirm{"strProcessCancelConfirm", "Are you sure you want to Cancel?"};
inline constexpr Message strCaptionDlg{"strCaptionDlg", "Confirm"};
inline constexpr Message strCloseDlg{"strCloseDlg", "Are you sure you want to exit the application?"};
inline constexpr Message strConfirmOverwrite{"strConfirmOverwrite", "File exists. Overwrite?"};
inline constexpr Message strCopyingFile{"strCopyingFile", "Copying file \"%s\" from \"%s\" to \"%s\""};
inline constexpr Message strSkipingFile{"strSkipingFile", "Skipping file \"%s\""};
inline constexpr Message strErrorFileCopy{"strErrorFileCopy", "Error: The file \"%s\" is in use by another process"};
inline constexpr Message strFilesInList{"strFilesInList", "Total files in list - %d \\ %s"};
inline constexpr Message strTotalFiles{"strTotalFiles", "Total files in list - %d \\ %s"};
inline constexpr Message strFilesCopied{"strFilesCopied", "Files copied - %d"};
inline constexpr Message strFileWithBadSectors{"strFileWithBadSectors", "Files with bad sectors - %d"};
inline constexpr Message strBadSectors{"strBadSectors", "Bad sectors - %d"};
inline constexpr Message strBadSector{"strBadSector", "Bad sector %d - %d bytes"};
inline constexpr Message strExport_data{"strExport_data", "Export data - %s"};
inline constexpr Message strMerge_file{"strMerge_file", "Merge file - %s"};
inline constexpr Message strLanCopyingFile{"strLanCopyingFile", "Copying file \"%s\" from \"%s\" to \"%s\""};
inline constexpr Message strLanAppendingFile{"strLanAppendingFile", "Appending file \"%s\" from \"%s\""};
inline constexpr Message strLanOverwriteFile{"strLanOverwriteFile", "Overwriting file \"%s\" from \"%s\" to \"%s\""};
inline constexpr Message strLanRenamingFile{"strLanRenamingFile", "Renaming file \"%s\" to \"%s\""};
inline constexpr Message strLanSkipingFile{"strLanSkipingFile", "Skipping file \"%s\""};
inline constexpr Message strLanFilescopied{"strLanFilescopied", "Files copied - %d"};
inline constexpr Message strLanErrors{"strLanErrors", "Errors - %d"};
inline constexpr Message strReadStalled{"strReadStalled", "Read stalled for %d seconds"};
inline constexpr Message strLan_error{"strLan_error", "Error %d"};
inline constexpr Message strCopyError{"strCopyError", "File cannot be copied to itself"};
inline constexpr Message strProgress_{"strProgress_", "Progress "};
inline constexpr Message strTotalFilesProgress{"strTotalFilesProgress", "Total %d (%s) / Left %d (%s)"};
inline constexpr Message strTotalMergeProgress{"strTotalMergeProgress", "Total %d (%s) / Left %d"};
inline constexpr Message strTimeCountProgress{"strTimeCountProgress", "Passed %s / Remain %s"};
inline constexpr Message strTransferSpeed{"strTransferSpeed", "Average %s/sec, Current %s/sec"};

// Wizard
inline constexpr Message strError{"strError", "Error"};
inline constexpr Message strSelectFilesMsg{"strSelectFilesMsg", "Please select file(s)"};
inline constexpr Message strMergeMsg{"strMergeMsg", "Select at least 2 files to be merged"};
inline constexpr Message strMergeFileName{"strMergeFileName", "Enter a name for the new file"};
inline constexpr Message strMergeAppending{"strMergeAppending", "Append file?"};
inline constexpr Message strCdNotReady{"strCdNotReady", "Drive Not Ready"};
inline constexpr Message strcdinfo{"strcdinfo", "%s,  Volume name: %s,  File system: %s,  Used space: %s,  Free space: %s"};
inline constexpr Message StrWaitScreenLabel{"StrWaitScreenLabel", "Please wait [%d]"};

// Column headers
inline constexpr Message strHCT1{"strHCT1", "Name"};
inline constexpr Message strHCT2{"strHCT2", "Percent"};
inline constexpr Message strHCT3{"strHCT3", "Size"};
inline constexpr Message strHCT4{"strHCT4", "Bad Sectors"};
inline constexpr Message strHCT5{"strHCT5", "Status"};
inline constexpr Message strHNT1{"strHNT1", "Name"};
inline constexpr Message strHNT2{"strHNT2", "Percent"};
inline constexpr Message strHNT3{"strHNT3", "Size"};
inline constexpr Message strHNT4{"strHNT4", "Lan Errors"};
inline constexpr Message strHNT5{"strHNT5", "Status"};
inline constexpr Message strVetHDR1{"strVetHDR1", "Name"};
inline constexpr Message strVetHDR2{"strVetHDR2", "Type"};
inline constexpr Message strVetHDR3{"strVetHDR3", "Modified"};
inline constexpr Message strVetHDR4{"strVetHDR4", "Size"};

// Version, About, file-manager menu
inline constexpr Message strMainWelcomeVersion{"strMainWelcomeVersion", "%s (build %s), released on %s"};
inline constexpr Message strBuild{"strBuild", "Build:"};
inline constexpr Message strexplorer{"strexplorer", "Copy with Gleaner..."};

// Texts of our own (failures the program reports rather than hides). Add new keys below, each with its English
// default, and their texts in the shipped i18n/languages/*.lng: a test checks both hold every key, placeholders fitting.
inline constexpr Message strErrSourceOpen{"strErrSourceOpen", "Error: the file \"%s\" cannot be opened: %s"};
inline constexpr Message strErrDestOpen{"strErrDestOpen", "Error: the copy \"%s\" cannot be created or opened: %s"};
inline constexpr Message strErrDestWrite{"strErrDestWrite", "Error: writing the copy \"%s\" failed: %s"};
inline constexpr Message strErrSameFile{"strErrSameFile", "Error: the copy of \"%s\" would be the file itself; it was left untouched"};
inline constexpr Message strLanFileError{"strLanFileError", "Error: the file \"%s\" was not copied: %s"};
inline constexpr Message strLanRepaired{"strLanRepaired", "%s at offset %s differed from the source and were copied again"};
inline constexpr Message strLanReadTimeout{"strLanReadTimeout", "The source gave no data for %s s: the attempt is given up and the file opened again"};
inline constexpr Message strLanStuckReads{"strLanStuckReads", "%d reads of the source are still blocked: waiting for them before the next attempt"};
inline constexpr Message strLanZeroPages{"strLanZeroPages", "%s at offset %s had arrived as zeros, read again they differed and were copied again"};
inline constexpr Message strMergeFileError{"strMergeFileError", "Error: the file \"%s\" was not merged: %s"};
inline constexpr Message strMergeOutputIsCopy{"strMergeOutputIsCopy", "The new file is one of the copies"};
inline constexpr Message strMergeBlockSkipped{"strMergeBlockSkipped", "Unreadable range at offset %s (%s) skipped: %s"};
inline constexpr Message strMergeSkippedTotal{"strMergeSkippedTotal", "Unreadable, not merged - %s"};
inline constexpr Message strErrDestFolder{"strErrDestFolder", "Error: the folder \"%s\" cannot be created: %s"};
inline constexpr Message strMarkedAs{"strMarkedAs", "\"%s\" exists: the damaged copy of \"%s\" is saved as \"%s\""};
inline constexpr Message strMarkFailed{"strMarkFailed", "Error: the damaged copy \"%s\" could not be renamed to \"%s\""};
inline constexpr Message strAppendLonger{"strAppendLonger", "Error: \"%s\" (%s) is longer than its source (%s): it cannot be continued"};
inline constexpr Message strDestLonger{"strDestLonger", "the copy (%s) is longer than its source (%s)"};
inline constexpr Message strAppendDiffers{"strAppendDiffers", "%s before the end of \"%s\" differ from the source: the copy continues at offset %s"};
inline constexpr Message strAppendUnchecked{"strAppendUnchecked", "The source of \"%s\" cannot be read before offset %s (%s): the copy is continued there unchecked"};
inline constexpr Message strSourceShrunk{"strSourceShrunk", "The source is now %s long (%s when the list was made): the rest from offset %s is one bad range"};
inline constexpr Message strSameDestination{"strSameDestination", "\"%s\" has the same copy \"%s\" as an earlier file of this run"};
// Rescue maps, retry, verification.
inline constexpr Message strMapSaveFailed{"strMapSaveFailed", "The rescue map \"%s\" could not be written: %s"};
inline constexpr Message strMapKnownBad{"strMapKnownBad", "Bad sector %d - %d bytes (from the rescue map of the earlier copy)"};
inline constexpr Message strRetryFile{"strRetryFile", "Retrying the bad sectors of \"%s\" from \"%s\""};
inline constexpr Message strRetryNoMap{"strRetryNoMap", "Error: the copy \"%s\" has no usable rescue map: %s"};
inline constexpr Message strRetryRecovered{"strRetryRecovered", "Recovered %d - %d bytes"};
inline constexpr Message strRetryAllRead{"strRetryAllRead", "Every bad sector of \"%s\" was read; the copy is complete"};
inline constexpr Message strMergeDisagree{"strMergeDisagree", "The copies disagree at offset %s (%s): %s"};
inline constexpr Message strMergeMissing{"strMergeMissing", "No copy holds %s - %s bytes; they stay zero"};
inline constexpr Message strVerifyMismatch{"strVerifyMismatch", "Error: the copy \"%s\" does not match what was read from the source"};
inline constexpr Message strVerifyFailed{"strVerifyFailed", "Error: the copy \"%s\" could not be read back: %s"};
inline constexpr Message strSumsFailed{"strSumsFailed", "The checksum list \"%s\" could not be written: %s"};
inline constexpr Message strBadNewName{"strBadNewName", "A file name cannot contain \"/\" or be \".\" or \"..\"."};
inline constexpr Message strLeftOutGone{"strLeftOutGone", "Left out: \"%s\" no longer exists"};
inline constexpr Message strLeftOutSpecial{"strLeftOutSpecial", "Left out: \"%s\" is a pipe, socket or device, not a regular file"};
inline constexpr Message strLeftOutFolder{"strLeftOutFolder", "Error: the folder \"%s\" cannot be read: %s"};
inline constexpr Message strLeftOutTooLong{"strLeftOutTooLong", "Left out: the path \"%s\" is too long for the system"};
inline constexpr Message strLeftOutUnreadable{"strLeftOutUnreadable", "Left out: \"%s\" cannot be examined: %s"};
inline constexpr Message strLeftOutLoop{"strLeftOutLoop", "Left out: the folder \"%s\" was listed already (a folder loop)"};
inline constexpr Message strLinkCopied{"strLinkCopied", "Copying link \"%s\" (to \"%s\") from \"%s\" to \"%s\""};
inline constexpr Message strSizeLie{"strSizeLie", "it delivers more than its size of %s bytes; the copy ends there"};
inline constexpr Message strErrLogOpen{"strErrLogOpen", "Error: the run log \"%s\" cannot be written: %s"};
inline constexpr Message strCliLogNotFile{"strCliLogNotFile", "The log is not a regular file: %s"};
inline constexpr Message strLinkError{"strLinkError", "Error: the link \"%s\" was not copied: %s"};

// The window's offer to resume a task a crash cut short
inline constexpr Message strResumeCaption{"strResumeCaption", "Interrupted task"};
inline constexpr Message strResumeOffer{"strResumeOffer", "A copy task did not end when the program last ran (started %s, %d of %d files done, destination \"%s\"). Resume it where it stopped?"};
inline constexpr Message strResumeButton{"strResumeButton", "&Resume"};
inline constexpr Message strResumeLater{"strResumeLater", "&Not now"};
inline constexpr Message strResumeDiscard{"strResumeDiscard", "&Discard"};

// Command-line front end
inline constexpr Message strCliTaskCopy{"strCliTaskCopy", "Copy files from a damaged drive"};
inline constexpr Message strCliTaskCD{"strCliTaskCD", "Copy files from a scratched CD/DVD disk"};
inline constexpr Message strCliTaskLan{"strCliTaskLan", "Copy files across an unstable network"};
inline constexpr Message strCliTaskMerge{"strCliTaskMerge", "Merge broken files"};
inline constexpr Message strCliTaskRetry{"strCliTaskRetry", "Retry the bad sectors of earlier copies"};
inline constexpr Message strRetryNoCopies{"strRetryNoCopies", "Please add at least one earlier copy"};
inline constexpr Message strRetryChooseSource{"strRetryChooseSource", "The rescue map %s names no source: select the copy and choose its source with Source..."};
inline constexpr Message strRetryNoSource{"strRetryNoSource", "(none: choose one with Source...)"};
inline constexpr Message strRetryNoneInFolder{"strRetryNoneInFolder", "No copy with a rescue map was found in %s"};
inline constexpr Message strCliNoMap{"strCliNoMap", "No rescue map beside the copy: %s"};
inline constexpr Message strCliNoJournal{"strCliNoJournal", "No journal can be kept (%s): this task cannot be resumed after a crash"};
inline constexpr Message strCliMapBroken{"strCliMapBroken", "The rescue map %s cannot be used: %s"};
inline constexpr Message strCliMapNoSource{"strCliMapNoSource", "The rescue map %s names no source; give it with --source FILE"};
inline constexpr Message strCliFileExists{"strCliFileExists", "File Exists"};
inline constexpr Message strCliOverwriteLabel{"strCliOverwriteLabel", "Overwrite:"};
inline constexpr Message strCliWithFileLabel{"strCliWithFileLabel", "With file:"};
inline constexpr Message strCliConflictChoices{"strCliConflictChoices", "1 Overwrite   2 Skip   3 Rename   4 Overwrite all   5 Skip all   6 Append   7 Cancel"};
inline constexpr Message strCliNewName{"strCliNewName", "New name:"};
inline constexpr Message strCliBadNewName{"strCliBadNewName", "A new name is a file name without \"/\"."};
inline constexpr Message strCliSourceMissing{"strCliSourceMissing", "Source not found: %s"};
inline constexpr Message strCliNotAFile{"strCliNotAFile", "Not a regular file, left out: %s"};
inline constexpr Message strCliDestNotFolder{"strCliDestNotFolder", "The destination is not a folder: %s"};
inline constexpr Message strCliDestNotWritable{"strCliDestNotWritable", "The destination folder cannot be written: %s"};
inline constexpr Message strCliDestIsSource{"strCliDestIsSource", "The destination of \"%s\" is the source file itself"};
inline constexpr Message strCliOutputIsCopy{"strCliOutputIsCopy", "The output file is one of the copies: %s"};
inline constexpr Message strCliOutputExists{"strCliOutputExists", "The output file exists: %s (--append-existing merges into it)"};
inline constexpr Message strCliCopyNotFile{"strCliCopyNotFile", "Not a readable file: %s"};
inline constexpr Message strCliNothingToDo{"strCliNothingToDo", "No files to process"};
inline constexpr Message strCliCancelling{"strCliCancelling", "Cancelling..."};

}  // namespace gleaner::msg
