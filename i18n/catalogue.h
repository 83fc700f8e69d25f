/*
 * Pairs a language file key with the English text used by default, as compile-time constants that
 * every including source shares. A call site passes a constant to a lookup such as TranslatedText,
 * as the help window does for its title, and gets the wording for the language in use. Many texts
 * carry %s and %d placeholders, so a text, its translations and the values its call sites supply
 * have to change together. The key ties a text to its translations: a constant can be renamed
 * freely within the code, but a renamed key loses the translations stored under the old one.
 */
#pragma once
// Every text the program composes at run time, with its key and English
// default. Call sites use these constants only.
#include "i18n/message.h"

namespace gleaner::msg {

// File statuses
inline constexpr Message FileWaiting{"Stat_1", "Waiting"};
// The number belongs to the key and is not a position to be recounted. A status added between two
// others needs a new key; shifting the later ones would show existing translations under the wrong
// status.
inline constexpr Message FileError{"Stat_2", "Error"};
inline constexpr Message FileComplete{"Stat_3", "Complete"};
inline constexpr Message FileCopying{"Stat_4", "Copying"};
inline constexpr Message FilePaused{"Stat_5", "Paused"};
inline constexpr Message FileCanceled{"Stat_6", "Canceled"};
inline constexpr Message FileSkipped{"Stat_7", "Skipped"};
inline constexpr Message FileWorking{"Stat_8", "Working"};

// Run log and run control
inline constexpr Message ProcessStart{"strProcessStart", "Started:"};
inline constexpr Message ProcessEnded{"strProcessEnded", "Finished:"};
// The same English as FileCanceled under a key of its own, so a language can word the end of a run
// and the state of a file differently.
inline constexpr Message ProcessCancel{"strProcessCancel", "Canceled"};
inline constexpr Message ProcessCancelConfirm{"strProcessCancelConfirm", "Are you sure you want to Cancel?"};
inline constexpr Message ConfirmCaption{"strCaptionDlg", "Confirm"};
inline constexpr Message ConfirmExit{"strCloseDlg", "Are you sure you want to exit the application?"};
inline constexpr Message ConfirmOverwrite{"strConfirmOverwrite", "File exists. Overwrite?"};
// Takes the file, then where it comes from, then where it goes. All three are strings, so swapped
// values would still fit the placeholders and give a wrong log line.
inline constexpr Message CopyingFile{"strCopyingFile", "Copying file \"%s\" from \"%s\" to \"%s\""};
// The key is spelled differently from the constant. Language files go by the key, so
// strSkipingFile is the spelling they have to use; the same holds for LanSkippingFile below.
inline constexpr Message SkippingFile{"strSkipingFile", "Skipping file \"%s\""};
inline constexpr Message FileInUse{"strErrorFileCopy", "Error: The file \"%s\" is in use by another process"};
inline constexpr Message MergeFilesInList{"strFilesInList", "Total files in list - %d \\ %s"};
inline constexpr Message TotalFiles{"strTotalFiles", "Total files in list - %d \\ %s"};
inline constexpr Message FilesCopied{"strFilesCopied", "Files copied - %d"};
inline constexpr Message FileWithBadSectors{"strFileWithBadSectors", "Files with bad sectors - %d"};
inline constexpr Message BadSectors{"strBadSectors", "Bad sectors - %d"};
// Takes two numbers for one bad place, whereas BadSectors above takes a single count.
inline constexpr Message BadSector{"strBadSector", "Bad sector %d - %d bytes"};
inline constexpr Message ExportData{"strExport_data", "Export data - %s"};
inline constexpr Message MergeFileLine{"strMerge_file", "Merge file - %s"};
// The network texts have their own keys even where the English equals that of the plain copy, as
// here with CopyingFile. A change of wording meant for both has to be made twice.
inline constexpr Message LanCopyingFile{"strLanCopyingFile", "Copying file \"%s\" from \"%s\" to \"%s\""};
inline constexpr Message LanAppendingFile{"strLanAppendingFile", "Appending file \"%s\" from \"%s\""};
inline constexpr Message LanOverwriteFile{"strLanOverwriteFile", "Overwriting file \"%s\" from \"%s\" to \"%s\""};
inline constexpr Message LanRenamingFile{"strLanRenamingFile", "Renaming file \"%s\" to \"%s\""};
inline constexpr Message LanSkippingFile{"strLanSkipingFile", "Skipping file \"%s\""};
// The small "c" in the key makes no difference, because key names are compared without regard to
// case (i18n/case_fold.h). For the same reason two keys must not differ in case alone.
inline constexpr Message LanFilesCopied{"strLanFilescopied", "Files copied - %d"};
inline constexpr Message LanErrors{"strLanErrors", "Errors - %d"};
// Takes the seconds as a number, while LanReadTimeout further down takes them as text.
inline constexpr Message ReadStalled{"strReadStalled", "Read stalled for %d seconds"};
inline constexpr Message LanErrorCode{"strLan_error", "Error %d"};
inline constexpr Message CopyToItself{"strCopyError", "File cannot be copied to itself"};
// Ends in a space so that whatever is put behind it stands apart; a translation needs that space
// too.
inline constexpr Message ProgressPrefix{"strProgress_", "Progress "};
// Count and size alternate: 12 files of 3 GB with 5 files of 1 GB to go read "Total 12 (3 GB) /
// Left 5 (1 GB)". The merge text below has no size for what is left, so it takes three values, not
// four.
inline constexpr Message TotalFilesProgress{"strTotalFilesProgress", "Total %d (%s) / Left %d (%s)"};
inline constexpr Message TotalMergeProgress{"strTotalMergeProgress", "Total %d (%s) / Left %d"};
inline constexpr Message TimeCountProgress{"strTimeCountProgress", "Passed %s / Remain %s"};
// The "/sec" is part of the text, so the values are sizes with their unit: "12 MB" gives "Average
// 12 MB/sec".
inline constexpr Message TransferSpeed{"strTransferSpeed", "Average %s/sec, Current %s/sec"};

// Wizard
inline constexpr Message Error{"strError", "Error"};
inline constexpr Message SelectFilesMsg{"strSelectFilesMsg", "Please select file(s)"};
// The 2 is written into the text. If the least number of files for a merge changes, this text and
// its translations have to be edited by hand.
inline constexpr Message MergeMsg{"strMergeMsg", "Select at least 2 files to be merged"};
inline constexpr Message MergeFileName{"strMergeFileName", "Enter a name for the new file"};
inline constexpr Message MergeAppending{"strMergeAppending", "Append file?"};
inline constexpr Message CdNotReady{"strCdNotReady", "Drive Not Ready"};
// Five strings, the first without a label, then volume name, file system, used and free space.
// Since they are of one kind, nothing but their order keeps used and free space apart.
inline constexpr Message DiscInfo{"strcdinfo", "%s,  Volume name: %s,  File system: %s,  Used space: %s,  Free space: %s"};
inline constexpr Message WaitCount{"StrWaitScreenLabel", "Please wait [%d]"};

// Column headers
inline constexpr Message CopyColName{"strHCT1", "Name"};
// The digit in the key is the column's place in its list, counted from 1. The copy list (strHCT)
// and the network list (strHNT) match column for column except the fourth, which counts bad
// sectors in one and network errors in the other.
inline constexpr Message CopyColPercent{"strHCT2", "Percent"};
inline constexpr Message CopyColSize{"strHCT3", "Size"};
inline constexpr Message CopyColBadSectors{"strHCT4", "Bad Sectors"};
inline constexpr Message CopyColStatus{"strHCT5", "Status"};
inline constexpr Message LanColName{"strHNT1", "Name"};
inline constexpr Message LanColPercent{"strHNT2", "Percent"};
inline constexpr Message LanColSize{"strHNT3", "Size"};
inline constexpr Message LanColErrors{"strHNT4", "Lan Errors"};
inline constexpr Message LanColStatus{"strHNT5", "Status"};
inline constexpr Message SourceColName{"strVetHDR1", "Name"};
// The source list has an order of its own: size is the fourth column here and the third in the two
// lists above.
inline constexpr Message SourceColType{"strVetHDR2", "Type"};
inline constexpr Message SourceColModified{"strVetHDR3", "Modified"};
inline constexpr Message SourceColSize{"strVetHDR4", "Size"};

// Version, About, file-manager menu
inline constexpr Message WelcomeVersion{"strMainWelcomeVersion", "%s (build %s), released on %s"};
inline constexpr Message BuildLabel{"strBuild", "Build:"};
inline constexpr Message FileManagerMenu{"strexplorer", "Copy with Gleaner..."};

// Texts of our own (failures the program reports rather than hides). Add new keys below, each with its English
// default, and their texts in the shipped i18n/languages/*.lng: a test checks both hold every key, placeholders fitting.
// The language itself: its name in its own words (the pickers list it), its
// locale (Qt's own texts, dates and numbers follow it) and the size units.
inline constexpr Message LanguageName{"strLanguageName", "English"};
// Also names the folder of translated help pages: HelpLanguage() accepts letters, "-" and "_" and
// treats exactly "en" as the pages that lie directly in the help folder. A code with any other
// character falls back to those English pages.
inline constexpr Message LanguageCode{"strLanguageCode", "en"};
inline constexpr Message UnitBytes{"strUnitBytes", "Byte(s)"};
inline constexpr Message UnitKB{"strUnitKB", "KB"};
inline constexpr Message UnitMB{"strUnitMB", "MB"};
// The largest unit that has a text here; bigger sizes have to be worded in GB unless a new key is
// added.
inline constexpr Message UnitGB{"strUnitGB", "GB"};
// Stands alone as the help window's title, or before " - " and the title of the page on show.
inline constexpr Message HelpTitle{"strHelpTitle", "Gleaner 2 Help"};
inline constexpr Message SourceTypeFolder{"strSourceTypeFolder", "Folder"};
inline constexpr Message SourceTypeDrive{"strSourceTypeDrive", "Drive"};
inline constexpr Message ReportTitle{"strReportTitle", "Gleaner 2 rescue report"};
inline constexpr Message ReportDamaged{"strReportDamaged", "Damaged"};
inline constexpr Message ReportNotDone{"strReportNotDone", "Not done"};
// Seven numbers in a fixed order, for example "Clean 5, damaged 1, unchanged 0, skipped 2, left
// out 0, failed 1, not done 3" for 12 files. A new outcome needs a further placeholder here and in
// the translations.
inline constexpr Message ReportCounts{"strReportCounts", "Clean %d, damaged %d, unchanged %d, skipped %d, left out %d, failed %d, not done %d"};
inline constexpr Message ReportBytes{"strReportBytes", "Saved %s, lost %s"};
inline constexpr Message ReportColCopy{"strReportColCopy", "Copy"};
inline constexpr Message ReportColSaved{"strReportColSaved", "Saved"};
inline constexpr Message ReportColLost{"strReportColLost", "Lost"};
inline constexpr Message ReportColMap{"strReportColMap", "Rescue map"};
inline constexpr Message ReportLeftOut{"strReportLeftOut", "Left out"};
inline constexpr Message RowSavedAs{"strRowSavedAs", "Saved as \"%s\""};
inline constexpr Message ReportLog{"strReportLog", "Run log: %s"};
inline constexpr Message ReportSums{"strReportSums", "Checksums of the clean copies: %s"};
// Takes one path and mentions the .html in words, so the sentence holds only while both are
// written side by side under matching names.
inline constexpr Message ReportSaved{"strReportSaved", "This report: %s (and the .html beside it)"};
inline constexpr Message ReportFilesName{"strReportFilesName", "Damaged, failed and unfinished files"};
// The "&" marks the letter that works as the keyboard shortcut. This button and the two below use
// F, R and O; a translation should keep its three letters distinct as well.
inline constexpr Message ReportOpenFolder{"strReportOpenFolder", "Open its &folder"};
inline constexpr Message ReportRetry{"strReportRetry", "&Retry it"};
inline constexpr Message ReportOpen{"strReportOpen", "&Open the report"};
inline constexpr Message BlockMapName{"strBlockMapName", "Map of the file being read"};
// Mixes kinds: text, number, text, text. An example is "Read 1 GB, 3 bad ranges (12 KB), not tried
// 2 GB".
inline constexpr Message BlockMapSummary{"strBlockMapSummary", "Read %s, %d bad ranges (%s), not tried %s"};
inline constexpr Message MapRead{"strMapRead", "Read"};
inline constexpr Message MapBad{"strMapBad", "Bad"};
inline constexpr Message MapNotTrimmed{"strMapNotTrimmed", "Not trimmed"};
inline constexpr Message MapNotScraped{"strMapNotScraped", "Not scraped"};
inline constexpr Message MapUntried{"strMapUntried", "Not tried"};
inline constexpr Message BlockMapCaption{"strBlockMapCaption", "File map:"};
inline constexpr Message RunEndTitle{"strRunEndTitle", "Gleaner 2: the task has ended"};
inline constexpr Message ConflictDetails{"strConflictDetails", "%s, modified %s"};
// Stands in for ConflictDetails when a file cannot be examined and there is no size or date to
// give, hence no placeholders.
inline constexpr Message ConflictNoDetails{"strConflictNoDetails", "(cannot be looked at)"};
// One of four wordings of the same offer: copy or network task, cancelled or cut short. The other
// three are the ResumeOffer texts further down. All four take start time, files done, files in
// total and destination in this order, so one set of values fits whichever is chosen.
inline constexpr Message ResumeOfferCancelled{"strResumeOfferCancelled", "A copy task was cancelled before it ended (started %s, %d of %d files done, destination \"%s\"). Resume it where it stopped?"};
inline constexpr Message ErrSourceOpen{"strErrSourceOpen", "Error: the file \"%s\" cannot be opened: %s"};
inline constexpr Message ErrDestOpen{"strErrDestOpen", "Error: the copy \"%s\" cannot be created or opened: %s"};
inline constexpr Message ErrDestWrite{"strErrDestWrite", "Error: writing the copy \"%s\" failed: %s"};
inline constexpr Message ErrSameFile{"strErrSameFile", "Error: the copy of \"%s\" would be the file itself; it was left untouched"};
inline constexpr Message LanFileError{"strLanFileError", "Error: the file \"%s\" was not copied: %s"};
inline constexpr Message LanRepaired{"strLanRepaired", "%s at offset %s differed from the source and were copied again"};
inline constexpr Message LanReadTimeout{"strLanReadTimeout", "The source gave no data for %s s: the attempt is given up and the file opened again"};
inline constexpr Message LanStuckReads{"strLanStuckReads", "%d reads of the source are still blocked: waiting for them before the next attempt"};
// Belongs to the second reading of zero pages (engine/zero_recheck.h). It tells of a range whose
// bytes turned out different when read again; zeros that are really in the file come back the
// same.
inline constexpr Message LanZeroPages{"strLanZeroPages", "%s at offset %s had arrived as zeros, read again they differed and were copied again"};
inline constexpr Message MergeFileError{"strMergeFileError", "Error: the file \"%s\" was not merged: %s"};
inline constexpr Message MergeOutputIsCopy{"strMergeOutputIsCopy", "The new file is one of the copies"};
// Offset first, then the size in brackets. LanRepaired and LanZeroPages put the amount first, and
// as these are strings a mix-up would show only in the finished line.
inline constexpr Message MergeBlockSkipped{"strMergeBlockSkipped", "Unreadable range at offset %s (%s) skipped: %s"};
inline constexpr Message MergeSkippedTotal{"strMergeSkippedTotal", "Unreadable, not merged - %s"};
inline constexpr Message ErrDestFolder{"strErrDestFolder", "Error: the folder \"%s\" cannot be created: %s"};
// The first name is the one already taken, the second the damaged copy, the third the name it got
// instead.
inline constexpr Message MarkedAs{"strMarkedAs", "\"%s\" exists: the damaged copy of \"%s\" is saved as \"%s\""};
inline constexpr Message MarkFailed{"strMarkFailed", "Error: the damaged copy \"%s\" could not be renamed to \"%s\""};
inline constexpr Message AppendLonger{"strAppendLonger", "Error: \"%s\" (%s) is longer than its source (%s): it cannot be continued"};
// Starts in lower case and without "Error:", so it reads on after a colon, as the reason in
// LanFileError: "... was not copied: the copy (5 MB) is longer than its source (4 MB)".
// AppendLonger above is the full sentence that names the file itself.
inline constexpr Message DestLonger{"strDestLonger", "the copy (%s) is longer than its source (%s)"};
// Continuing a copy has three reports: the end of the copy differs from the source (this one), the
// source cannot be read there (AppendUnchecked), or the comparison was made and the copy goes on
// (AppendCompared). Each gives the offset at which writing continues.
inline constexpr Message AppendDiffers{"strAppendDiffers", "%s before the end of \"%s\" differ from the source: the copy continues at offset %s"};
inline constexpr Message AppendUnchecked{"strAppendUnchecked", "The source of \"%s\" cannot be read at offset %s (%s): the copy is written again from there"};
inline constexpr Message OverwriteFailed{"strOverwriteFailed", "\"%s\" cannot be replaced (%s)"};
inline constexpr Message AppendCompared{"strAppendCompared", "%s of \"%s\" compared with the source: the copy goes on at offset %s"};
// The listed size comes first and the present one second. SourceShrunk below has them the other
// way round, so the two cannot share a list of values.
inline constexpr Message SourceGrew{"strSourceGrew", "Error: \"%s\" grew while it was copied (%s when the list was made, %s now): the copy is not complete"};
// The two numbers are byte positions. In a file beyond 2 GB they pass 2147483647, so they have to
// be handed over as 64-bit values.
inline constexpr Message BlockMapUnreadable{"strBlockMapUnreadable", "Bytes %d - %d cannot be located on the medium: the file system's map of them does not read (%s). No read of them can succeed; they are given up without reading each sector"};
// This and the next text are the two results of one test: a sector read directly is compared with
// the same sector as the file system delivered it. Equal allows direct reads; different rules them
// out.
inline constexpr Message DeviceReadsOn{"strDeviceReadsOn", "Sectors the file system fails to read are read from the medium directly (a sector read so is the one the file system delivered)"};
inline constexpr Message DeviceReadsOff{"strDeviceReadsOff", "Sectors the file system fails to read are not read from the medium directly: a sector read so differs from the one the file system delivered"};
inline constexpr Message SourceShrunk{"strSourceShrunk", "The source is now %s long (%s when the list was made): the rest from offset %s is one bad range"};
inline constexpr Message SameDestination{"strSameDestination", "\"%s\" has the same copy \"%s\" as an earlier file of this run"};
// Rescue maps, retry, verification.
inline constexpr Message MapSaveFailed{"strMapSaveFailed", "The rescue map \"%s\" could not be written: %s"};
// Opens like BadSector, but the words in brackets tell that the range was taken over from the
// earlier map and not found by this run.
inline constexpr Message MapKnownBad{"strMapKnownBad", "Bad sector %d - %d bytes (from the rescue map of the earlier copy)"};
inline constexpr Message RetryingFile{"strRetryFile", "Retrying the bad sectors of \"%s\" from \"%s\""};
inline constexpr Message RetryRefused{"strRetryRefused", "Error: the copy \"%s\" is not retried: %s"};
// Worded as a reason to follow the colon of RetryRefused, like the next text. It takes name, size,
// name, size: the source and its length, then the copy and the length its map covers.
inline constexpr Message RetrySizeDiffers{"strRetrySizeDiffers", "the source \"%s\" is %s, the map of \"%s\" covers %s"};
inline constexpr Message RetrySampleDiffers{"strRetrySampleDiffers", "what the map of \"%s\" calls copied differs from \"%s\" at offset %s: it is not a copy of that source"};
inline constexpr Message RetryNoMap{"strRetryNoMap", "Error: the copy \"%s\" has no usable rescue map: %s"};
inline constexpr Message RetryRecovered{"strRetryRecovered", "Recovered %d - %d bytes"};
// The total of 3 is fixed in these three texts, while PassShort takes both numbers as values.
// BlockLeft names pass 3 outright too, so a changed number or order of passes touches all of them.
inline constexpr Message PassFirst{"strPassFirst", "Pass 1 of 3: the easy data of every file, failing areas skipped"};
inline constexpr Message PassSecond{"strPassSecond", "Pass 2 of 3: the skipped areas, with sector steps, attempts and pauses"};
inline constexpr Message PassThird{"strPassThird", "Pass 3 of 3: every sector of the blocks given up whole, once on its own"};
inline constexpr Message PassShort{"strPassShort", "Pass %d of %d"};
inline constexpr Message BlockLeft{"strBlockLeft", "Block %d - %d bytes did not read: its sectors are read one by one in pass 3"};
inline constexpr Message FileDeferred{"strFileDeferred", "The failing areas of \"%s\" wait for pass %d"};
inline constexpr Message RetryAllRead{"strRetryAllRead", "Every bad sector of \"%s\" was read; the copy is complete"};
inline constexpr Message MergeDisagree{"strMergeDisagree", "The copies disagree at offset %s (%s): %s"};
// The quoted "?" is the sign used in the rescue map itself, so a translation has to leave it as it
// is.
inline constexpr Message MergeTie{"strMergeTie", "The copies disagree with no majority on %s at offset %s: those bytes are not known (\"?\" in the map)"};
// What becomes of a gap depends on the output: bytes it already had stay (this text), otherwise
// the gap reads as zeros (the next). Both tell that no copy could supply the range.
inline constexpr Message MergeMissingKept{"strMergeMissingKept", "No copy holds %s - %s bytes; the output keeps what it had there"};
inline constexpr Message MergeMissing{"strMergeMissing", "No copy holds %s - %s bytes; they stay zero"};
// Means the copy was read back and found different. VerifyFailed below means it could not be read
// back at all, so nothing is known about its content, and it gives the reason.
inline constexpr Message VerifyMismatch{"strVerifyMismatch", "Error: the copy \"%s\" does not match what was read from the source"};
inline constexpr Message VerifyFailed{"strVerifyFailed", "Error: the copy \"%s\" could not be read back: %s"};
inline constexpr Message SumsFailed{"strSumsFailed", "The checksum list \"%s\" could not be written: %s"};
// A "/" would lead into another folder, and "." and ".." are themselves folders, so none of them
// can be the name of a copy.
inline constexpr Message BadNewName{"strBadNewName", "A file name cannot contain \"/\" or be \".\" or \"..\"."};
inline constexpr Message LeftOutGone{"strLeftOutGone", "Left out: \"%s\" no longer exists"};
inline constexpr Message LeftOutSpecial{"strLeftOutSpecial", "Left out: \"%s\" is a pipe, socket or device, not a regular file"};
inline constexpr Message LeftOutFolder{"strLeftOutFolder", "Error: the folder \"%s\" cannot be read: %s"};
inline constexpr Message LeftOutTooLong{"strLeftOutTooLong", "Left out: the path \"%s\" is too long for the system"};
inline constexpr Message LeftOutUnreadable{"strLeftOutUnreadable", "Left out: \"%s\" cannot be examined: %s"};
// The number counts the entries seen before the listing stopped. What came after is unknown, so
// totals for such a folder are a lower bound.
inline constexpr Message LeftOutBrokeOff{"strLeftOutBrokeOff", "Error: the listing of the folder \"%s\" broke off after %d entries (%s): the rest of the folder is unknown"};
inline constexpr Message SourceVanished{"strSourceVanished", "Error: the source \"%s\" no longer exists"};
inline constexpr Message SourceUnexaminable{"strSourceUnexaminable", "Error: the source \"%s\" cannot be examined: %s"};
inline constexpr Message SourcesNotExamined{"strSourcesNotExamined", "Sources not examined - %d"};
// A folder met again, for instance through a link to one of its parents, is not entered a second
// time; following it would never end.
inline constexpr Message LeftOutLoop{"strLeftOutLoop", "Left out: the folder \"%s\" was listed already (a folder loop)"};
// Takes four values: the link, the target it points to, the folder it comes from and the one it
// goes to. The target in brackets is the link's content, not the destination of the copy.
inline constexpr Message LinkCopied{"strLinkCopied", "Copying link \"%s\" (to \"%s\") from \"%s\" to \"%s\""};
// Another reason to follow a colon. The word "bytes" is in the text, so the value is a bare number
// such as 4096, not a size with its unit.
inline constexpr Message DeliversPastSize{"strSizeLie", "it delivers more than its size of %s bytes; the copy ends there"};
inline constexpr Message ErrLogOpen{"strErrLogOpen", "Error: the run log \"%s\" cannot be written: %s"};
inline constexpr Message CliLogNotFile{"strCliLogNotFile", "The log is not a regular file: %s"};
inline constexpr Message LinkError{"strLinkError", "Error: the link \"%s\" was not copied: %s"};

// The window's offer to resume a task a crash cut short
inline constexpr Message ResumeCaption{"strResumeCaption", "Interrupted task"};
inline constexpr Message ResumeOffer{"strResumeOffer", "A copy task did not end when the program last ran (started %s, %d of %d files done, destination \"%s\"). Resume it where it stopped?"};
inline constexpr Message ResumeOfferNet{"strResumeOfferNet", "A network task did not end when the program last ran (started %s, %d of %d files done, destination \"%s\"). Resume it where it stopped?"};
inline constexpr Message ResumeOfferNetCancelled{"strResumeOfferNetCancelled", "A network task was cancelled before it ended (started %s, %d of %d files done, destination \"%s\"). Resume it where it stopped?"};
// The shortcut letters of the three answers are R, N and D and have to stay distinct in a
// translation.
inline constexpr Message ResumeButton{"strResumeButton", "&Resume"};
inline constexpr Message ResumeLater{"strResumeLater", "&Not now"};
inline constexpr Message ResumeDiscard{"strResumeDiscard", "&Discard"};

// The order is source, the file system the task began on, then the one found there now.
// RetryOtherVolume follows the same order but also names the option --source, which must not be
// translated.
inline constexpr Message ResumeOtherVolume{"strResumeOtherVolume", "The source \"%s\" is not on the file system the task began on (%s) but on %s: its drive is not mounted there. The task is kept; resume it once the drive is mounted."};
inline constexpr Message RetryOtherVolume{"strRetryOtherVolume", "The source \"%s\" is not on the file system the copy was made from (%s) but on %s: its drive is not mounted there. The copy is kept; retry it once the drive is mounted, or name the source with --source."};
inline constexpr Message RetryVolumeAt{"strRetryVolumeAt", "The copy's file system is mounted at \"%s\" now."};
inline constexpr Message ResumeVolumeAt{"strResumeVolumeAt", "The task's file system is mounted at \"%s\" now."};
// Says that the task is kept because finding no file at all points to a drive that is not mounted,
// rather than to a task with nothing left to do.
inline constexpr Message ResumeNothingFound{"strResumeNothingFound", "None of the task's %d files is in its sources now (is the drive mounted?). The task is kept."};

inline constexpr Message DriveGone{"strDriveGone", "The source drive no longer answers: \"%s\" (%s). The run waits for it to come back, here or mounted anywhere else."};
// Carries a path of its own, since the drive may come back mounted at a place other than the one
// named in DriveGone.
inline constexpr Message DriveBack{"strDriveBack", "The source drive answers again at \"%s\": the run goes on there"};

// Command-line front end
inline constexpr Message CliTaskCopy{"strCliTaskCopy", "Copy files from a damaged drive"};
inline constexpr Message CliTaskCD{"strCliTaskCD", "Copy files from a scratched CD/DVD disk"};
inline constexpr Message CliTaskLan{"strCliTaskLan", "Copy files across an unstable network"};
inline constexpr Message CliTaskMerge{"strCliTaskMerge", "Merge broken files"};
inline constexpr Message CliTaskRetry{"strCliTaskRetry", "Retry the bad sectors of earlier copies"};
inline constexpr Message RetryNoCopies{"strRetryNoCopies", "Please add at least one earlier copy"};
// "Source..." quotes the caption of a button, so a translation has to use the words that button
// shows in its language. RetryNoSource and RetryNotOwnedChoose quote it too.
inline constexpr Message RetryChooseSource{"strRetryChooseSource", "The rescue map %s names no source: select the copy and choose its source with Source..."};
inline constexpr Message RetryNoSource{"strRetryNoSource", "(none: choose one with Source...)"};
inline constexpr Message RetryNoneInFolder{"strRetryNoneInFolder", "No copy with a rescue map was found in %s"};
inline constexpr Message CliNoMap{"strCliNoMap", "No rescue map beside the copy: %s"};
inline constexpr Message CliNoJournal{"strCliNoJournal", "No journal can be kept (%s): this task cannot be resumed after a crash"};
inline constexpr Message CliMapBroken{"strCliMapBroken", "The rescue map %s cannot be used: %s"};
inline constexpr Message JournalRefused{"strJournalRefused", "The journal %s is not used: %s"};
// This and the five texts below complete JournalRefused after its colon. The first three are
// finished as they stand; the last three have a placeholder of their own, which is filled before
// the whole is put into the outer text: "The journal J is not used: its folder F belongs to
// another user".
inline constexpr Message JournalNotAFile{"strJournalNotAFile", "it is not a regular file of its own (a link, or a second name of another file)"};
inline constexpr Message JournalNotOwned{"strJournalNotOwned", "it belongs to another user"};
inline constexpr Message JournalWritableByOthers{"strJournalWritableByOthers", "other users may change it"};
inline constexpr Message JournalFolderNotOwned{"strJournalFolderNotOwned", "its folder %s belongs to another user"};
inline constexpr Message JournalFolderWritableByOthers{"strJournalFolderWritableByOthers", "other users may change its folder %s"};
inline constexpr Message JournalTaskRefused{"strJournalTaskRefused", "its task would not be accepted on the command line: %s"};
inline constexpr Message DestInsideSource{"strDestInsideSource", "The destination %s lies inside the source %s: the source medium is only read"};
inline constexpr Message CliRetrySourceNotAFile{"strCliRetrySourceNotAFile", "The source %s is not a regular file of a disk (a link, a device or a file the kernel makes up): it is not read"};
// The command-line wording of a refusal that RetryNotOwnedChoose gives for the window: the cause
// is the same, the way to supply the source differs. CliMapNoSource and RetryChooseSource form a
// similar pair.
inline constexpr Message CliRetryNotOwned{"strCliRetryNotOwned", "The copy %s or its rescue map belongs to another user: the source its map names is read only when you give it with --source FILE"};
inline constexpr Message RetryNotOwnedChoose{"strRetryNotOwnedChoose", "The copy %s or its rescue map belongs to another user: select the copy and choose its source with Source..."};
inline constexpr Message CliMapNoSource{"strCliMapNoSource", "The rescue map %s names no source; give it with --source FILE"};
inline constexpr Message CliFileExists{"strCliFileExists", "File Exists"};
inline constexpr Message CliOverwriteLabel{"strCliOverwriteLabel", "Overwrite:"};
inline constexpr Message CliWithFileLabel{"strCliWithFileLabel", "With file:"};
// The digits are part of the text, so a translation has to keep every digit with the choice it
// stands for here.
inline constexpr Message CliConflictChoices{"strCliConflictChoices", "1 Overwrite   2 Skip   3 Rename   4 Overwrite all   5 Skip all   6 Append   7 Cancel"};
inline constexpr Message CliNewName{"strCliNewName", "New name:"};
inline constexpr Message CliBadNewName{"strCliBadNewName", "A new name is a file name without \"/\"."};
inline constexpr Message CliSourceMissing{"strCliSourceMissing", "Source not found: %s"};
inline constexpr Message CliNotAFile{"strCliNotAFile", "Not a regular file, left out: %s"};
inline constexpr Message CliDestNotFolder{"strCliDestNotFolder", "The destination is not a folder: %s"};
inline constexpr Message CliDestNotWritable{"strCliDestNotWritable", "The destination folder cannot be written: %s"};
inline constexpr Message CliDestIsSource{"strCliDestIsSource", "The destination of \"%s\" is the source file itself"};
inline constexpr Message CliOutputIsCopy{"strCliOutputIsCopy", "The output file is one of the copies: %s"};
// Contains the option --append-existing literally; if the option is renamed, this text and its
// translations have to follow.
inline constexpr Message CliOutputExists{"strCliOutputExists", "The output file exists: %s (--append-existing merges into it)"};
inline constexpr Message CliCopyNotFile{"strCliCopyNotFile", "Not a readable file: %s"};
inline constexpr Message CliNothingToDo{"strCliNothingToDo", "No files to process"};
inline constexpr Message CliCancelling{"strCliCancelling", "Cancelling..."};
// The order is failed, skipped, left out, whereas ReportCounts puts skipped and left out before
// failed. All are plain numbers, so values prepared for one text would be accepted by the other
// and mislabelled.
inline constexpr Message CliOutcomeCounts{"strCliOutcomeCounts", "Failed - %d, skipped - %d, left out - %d"};
inline constexpr Message CliUnchangedCount{"strCliUnchangedCount", "Already copied and unchanged - %d"};
inline constexpr Message CliNotDoneCount{"strCliNotDoneCount", "Not copied (cancelled) - %d"};
// The second value is the amount lost, as text with its unit: "Damaged: a.iso (12 KB lost)".
// CliFailedFile below has no amount and takes the name alone.
inline constexpr Message CliDamagedFile{"strCliDamagedFile", "Damaged: %s (%s lost)"};
inline constexpr Message CliFailedFile{"strCliFailedFile", "Failed: %s"};
inline constexpr Message CliReportNotFile{"strCliReportNotFile", "The report is not a regular file: %s"};
inline constexpr Message CliReportFailed{"strCliReportFailed", "The report %s cannot be written: %s"};

}  // namespace gleaner::msg
