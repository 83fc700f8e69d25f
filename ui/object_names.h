/*
 * Gives the program one table of compile-time strings for naming Qt objects and finding them again
 * by name. It has no functions and no state: code that builds a window sets a name from here, and
 * code that looks a widget up or reads stored data uses the same constant, so both sides agree on
 * the text. One nested namespace per window or page lets short constants such as Title, Hint or
 * Page recur without clashing. The constants are inline, so the header can be included in many
 * source files and still define each array once. An identifier can be renamed freely as long as
 * its callers follow, but the quoted text cannot.
 */
#pragma once
// The object names of the windows and their controls, in one place. Window
// layouts in the settings file and the form translations of language files
// are keyed by them, so a value never changes: each constant is named for
// what the widget is, its value is the name stored files hold.

namespace gleaner::objname {

// The main window.
namespace window {
// The key of the window's place and column widths in the settings file.
inline constexpr char LayoutKey[] = "TMainForm";
// Differs from LayoutKey by the leading T. The two cannot stand in for each other: a layout stored
// under "TMainForm" is not found under "MainForm".
inline constexpr char Window[] = "MainForm";
inline constexpr char CentralPanel[] = "CentralPanel";
// Lower case, like "menu" below, while the neighbouring values are capitalised. Qt compares object
// names with regard to case, so "Wizard" would not match.
inline constexpr char PageStack[] = "wizard";
inline constexpr char ControlPanelLine[] = "ControlPanelLine";
inline constexpr char ControlPanel[] = "ControlPanel";
inline constexpr char MenuButton[] = "ButtonMenu";
inline constexpr char Menu[] = "menu";
// The values of this item and the next two are "Menu" followed by the value of the matching page
// in the preferences namespace: "CommonSetting", "Confirmations" and "InterfaceLanguage". They are
// separate strings all the same, so a search for the page's name does not find the menu item.
inline constexpr char CommonSettingsItem[] = "MenuCommonSetting";
inline constexpr char ConfirmationsItem[] = "MenuConfirmations";
inline constexpr char LanguageItem[] = "MenuInterfaceLanguage";
inline constexpr char AboutItem[] = "MenuAbout";
inline constexpr char HomeLink[] = "ControlLinkLabel";
inline constexpr char BackButton[] = "ButtonBack";
inline constexpr char NextButton[] = "ButtonNext";
inline constexpr char CloseButton[] = "ButtonClose";
// The About box and the preferences use this same text for their own Help buttons. A name is
// therefore only meaningful together with its window, and a lookup has to start from the right
// one.
inline constexpr char HelpButton[] = "ButtonHelp";
}  // namespace window

// The About box.
namespace about {
inline constexpr char Window[] = "AboutForm";
inline constexpr char Title[] = "LabelTop";
inline constexpr char Description[] = "LabelDescription";
// The caption's value is the beginning of the next one, "LabelVersionCount". They stay distinct
// only under a whole-name comparison; a match on the beginning would return both the caption and
// the figure.
inline constexpr char VersionCaption[] = "LabelVersion";
inline constexpr char Version[] = "LabelVersionCount";
inline constexpr char WebCaption[] = "LabelWeb";
inline constexpr char WebLink[] = "LabelWebLink";
inline constexpr char SupportCaption[] = "LabelSupport";
inline constexpr char SupportLink[] = "LabelSupportLink";
inline constexpr char LegalNotice[] = "LabelLegal";
// Written with a capital K, unlike the "ButtonOk" of the rename and preferences windows and the
// "OkButton" of the language window. Use the constant of the window at hand, since one OK button's
// text does not fit another's.
inline constexpr char OkButton[] = "ButtonOK";
inline constexpr char HelpButton[] = "ButtonHelp";
}  // namespace about

// The question asked when a destination exists.
namespace conflict {
inline constexpr char Window[] = "ConfirmationForm";
inline constexpr char Picture[] = "ImageLeft";
inline constexpr char OverwriteCaption[] = "LabelOverwrite";
// The spelling with v is part of the key, here and in Source below, whereas OverwriteCaption and
// DestinationDetails are spelled with w. Making them uniform would cut the label off from the
// entries that language files hold for it.
inline constexpr char Destination[] = "LabelOvervriteFile";
inline constexpr char WithFileCaption[] = "LabelWithFile";
inline constexpr char Source[] = "LabelOvervriteWithFile";
// The value says "Rewrite" where the constant says Overwrite, and AppendButton's value says
// "ResumeWrite". Go by the constants when wiring the buttons and by the values when reading a
// language file.
inline constexpr char OverwriteButton[] = "ButtonRewrite";
inline constexpr char SkipButton[] = "ButtonSkip";
inline constexpr char RenameButton[] = "ButtonRename";
// The value is OverwriteButton's plus "All", as SkipAllButton's is SkipButton's plus "All".
// Compare complete names, or the answer for one file could be taken for the answer for the rest.
inline constexpr char OverwriteAllButton[] = "ButtonRewriteAll";
inline constexpr char SkipAllButton[] = "ButtonSkipAll";
inline constexpr char AppendButton[] = "ButtonResumeWrite";
inline constexpr char DestinationDetails[] = "LabelOverwriteDetails";  // its size and modification time
inline constexpr char SourceDetails[] = "LabelWithFileDetails";
inline constexpr char CancelButton[] = "ButtonCancel";
}  // namespace conflict

// The new name asked for by Rename.
namespace rename {
inline constexpr char Window[] = "RenameForm";
inline constexpr char NewNameCaption[] = "LabelNewName";
// The merge destination page's name field has the same value, "EditName". Search from the rename
// window itself, because a search from a common ancestor could return either field.
inline constexpr char NameEdit[] = "EditName";
inline constexpr char OkButton[] = "ButtonOk";
inline constexpr char CancelButton[] = "ButtonCancel";
}  // namespace rename

// The language chosen at the first start.
namespace language {
inline constexpr char Window[] = "LanguageSelectForm";
inline constexpr char TopPanel[] = "TopPanel";
inline constexpr char SiteLink[] = "SiteLabel";
inline constexpr char ProgramName[] = "ProgramNameLabel";
// One letter away from welcome::VersionCaption, which is "ProgrammVersionLabel" with a double m.
// That one is a caption on the welcome page, while this one belongs to the language window.
inline constexpr char ProgramVersion[] = "ProgramVersionLabel";
inline constexpr char PleaseSelect[] = "PleaseSelectLabel";
inline constexpr char LanguageList[] = "LanguageListView";
inline constexpr char AddNewLink[] = "AddNewLabel";
inline constexpr char BottomPanel[] = "BottomPanel";
inline constexpr char OkButton[] = "OkButton";
inline constexpr char HelpButton[] = "HelpButton";
}  // namespace language

// The preferences.
namespace preferences {
inline constexpr char Window[] = "PreferencesForm";
inline constexpr char Tabs[] = "PageControl";
inline constexpr char CommonPage[] = "CommonSetting";
inline constexpr char OnStartUpCaption[] = "LabelOnStartUp";
// Check box values in this window follow two patterns: "CheckBox" comes first here and in
// ConfirmExitCheckBox, but last in "UseExplorerMenuCheckBox", "ShowImageCheckBox" and
// "MarkCheckBox". A name cannot be put together from a rule, so take it from the constant.
inline constexpr char SplashScreenCheckBox[] = "CheckBoxSplashScreen";
inline constexpr char SplashTimeCaption[] = "LabelShowSplashTime";
inline constexpr char SplashTimeSpin[] = "SpinEditSplashTime";
inline constexpr char SecondsCaption[] = "LabelSecond";
inline constexpr char FileManagerMenuCheckBox[] = "UseExplorerMenuCheckBox";
inline constexpr char ShowImageCheckBox[] = "ShowImageCheckBox";
inline constexpr char MarkCheckBox[] = "MarkCheckBox";
inline constexpr char ConfirmationsPage[] = "Confirmations";
inline constexpr char ConfirmExitCheckBox[] = "CheckBoxConfirmShutdown";
inline constexpr char LanguagePage[] = "InterfaceLanguage";
inline constexpr char LanguagePicture[] = "ImageLanguage";
inline constexpr char LanguageCaption[] = "LabelLanguage";
inline constexpr char LanguageCombo[] = "ComboBoxLanguage";
inline constexpr char Note[] = "LabelNote";
inline constexpr char Information[] = "LabelInformation";
inline constexpr char OkButton[] = "ButtonOk";
inline constexpr char CancelButton[] = "ButtonCancel";
inline constexpr char HelpButton[] = "ButtonHelp";
}  // namespace preferences

// The splash window of start-up.
namespace splash {
inline constexpr char Window[] = "LogoForm";
inline constexpr char LegalNotice[] = "LabelLegal";
inline constexpr char Timer[] = "Timer1";
}  // namespace splash

// The wait screen while a job list is built.
namespace wait {
inline constexpr char Window[] = "WaitScreen";
inline constexpr char Count[] = "WaitScreenLabel";
inline constexpr char Animation[] = "Animate1";
// Carries the window's name inside it, unlike the plain "ButtonCancel" of the conflict, rename and
// preferences windows. Code that looks for a general Cancel name does not find this button.
inline constexpr char CancelButton[] = "ButtonWaitScreenCancel";
}  // namespace wait

// The left panel and the first two wizard pages.
namespace welcome {
inline constexpr char LeftPanel[] = "LeftPanel";
inline constexpr char LeftPanelLink[] = "LabelSplashLink";
// The "TabSheet" numbers identify pages and do not give their order: the merge files page is 12
// although the merge run page is 9 and its summary 11. Numbers 1 to 14 are each taken once across
// the page namespaces, so a further page in this scheme needs 15 or higher, and an existing page
// keeps its number even if it moves in the wizard.
inline constexpr char WelcomePage[] = "TabSheet1";
inline constexpr char WelcomeTitle[] = "WelcomeTopLabel";
inline constexpr char WelcomeDescription1[] = "WelcomeDescriptionLabel1";
inline constexpr char WelcomeDescription2[] = "WelcomeDescriptionLabel2";
inline constexpr char WelcomeLegal[] = "WelcomeLegalLabel";
inline constexpr char WelcomeSupport[] = "WelcomeSupportLabel";
inline constexpr char WelcomeLink1[] = "WelcomeLinkLabel1";
inline constexpr char WelcomeHome[] = "WelcomeHomeLabel";
inline constexpr char WelcomeLink2[] = "WelcomeLinkLabel2";
// The double m is part of the stored name. With a single m the text would equal
// language::ProgramVersion, and this caption would no longer match its entries.
inline constexpr char VersionCaption[] = "ProgrammVersionLabel";
inline constexpr char Version[] = "WelcomeVersionLabel";
inline constexpr char WelcomeHint[] = "WelcomeBottomLabel";
inline constexpr char TaskPage[] = "TabSheet2";
inline constexpr char TaskTitle[] = "ActionTopLabel";
// Each task's text label has the task's value plus "Label", for example "CopyMode" and
// "CopyModeLabel". Keep the pairs in step when adding a task, and compare whole names so that the
// choice is not confused with its description.
inline constexpr char CopyTask[] = "CopyMode";
inline constexpr char CopyTaskText[] = "CopyModeLabel";
inline constexpr char DiscTask[] = "CopyCDMode";
inline constexpr char DiscTaskText[] = "CopyCDModeLabel";
inline constexpr char NetworkTask[] = "LanMode";
inline constexpr char NetworkTaskText[] = "LanModeLabel";
inline constexpr char MergeTask[] = "MergeMode";
inline constexpr char MergeTaskText[] = "MergeModeLabel";
inline constexpr char RetryTask[] = "RetryMode";
inline constexpr char RetryTaskText[] = "RetryModeLabel";
inline constexpr char TaskHint[] = "ActionBottomLabel";
}  // namespace welcome

// The source page.
namespace source {
inline constexpr char Page[] = "TabSheet3";
inline constexpr char Title[] = "SourceTopLabel";
inline constexpr char DiscPanel[] = "PanelCD";
inline constexpr char DiscCaption[] = "LabelCD";
inline constexpr char DriveCombo[] = "ComboDrive";
inline constexpr char Hint[] = "SourceBottomLabel";
// The value says nothing about the widget, so the constant's name is the only guide to it.
// Lengthening it to something clearer would lose what is stored under the short text.
inline constexpr char Tree[] = "VET";
}  // namespace source

// The copy options page.
namespace copyopts {
inline constexpr char Page[] = "TabSheet4";
inline constexpr char Title[] = "CopyOptionsTopLabel";
// The case and underscores here and in the two spin boxes below are part of the keys. The network
// page's counterpart is "DirectoryLan" with a capital D, so replacing "copy" by "Lan" in this
// value gives "directoryLan", which matches nothing.
inline constexpr char FolderEdit[] = "directorycopy";
inline constexpr char BrowseButton[] = "ButtonBrowseCopy";
inline constexpr char KeepFoldersCaption[] = "KeepTheFoldersCopyLabel";
inline constexpr char AttemptsSpin[] = "copy_count_edit";
inline constexpr char PauseSpin[] = "copy_time_edit";
inline constexpr char ModeGroup[] = "CopyModeGroup";
// Has a small m in "mode", while the group around it is "CopyModeGroup". The digits 1 and 2 tell
// the two radio buttons apart, so exchanging them would swap the translated texts of the two
// modes.
inline constexpr char ZeroesRadio[] = "RadioButtonCopymode1";
inline constexpr char AsReadRadio[] = "RadioButtonCopymode2";
inline constexpr char SkipBlockCheckBox[] = "CheckBoxSkipBlock";
inline constexpr char RetryTitle[] = "RetryOptionsTopLabel";
inline constexpr char RetryNote[] = "RetryOptionsLabel";
inline constexpr char DamageCaption[] = "DriveDamageLabel";
inline constexpr char DamageCombo[] = "DriveDamageBox";
inline constexpr char GoodFirstCheckBox[] = "CheckBoxGoodFirst";
inline constexpr char RescueMapCheckBox[] = "CheckBoxRescueMap";
inline constexpr char VerifyCheckBox[] = "CheckBoxVerify";
inline constexpr char ChecksumListCheckBox[] = "CheckBoxChecksumList";
inline constexpr char Hint[] = "CopyOptionsBottomLabel";
}  // namespace copyopts

// The network options page.
namespace lanopts {
inline constexpr char Page[] = "TabSheet5";
inline constexpr char Title[] = "LanOptionsTopLabel";
inline constexpr char FolderEdit[] = "DirectoryLan";
inline constexpr char BrowseButton[] = "ButtonBrowseLan";
// Not the copy page's value with "Copy" changed to "Lan": that would give
// "KeepTheFoldersLanLabel", which differs from this text by one letter and would not be found.
inline constexpr char KeepFoldersCaption[] = "KeepTheFoldersLanLbel";
inline constexpr char IntervalSpin[] = "lan_time_edit";
inline constexpr char Hint[] = "LanOptionsBottomLabel";
}  // namespace lanopts

// The merge destination page.
namespace mergedest {
inline constexpr char Page[] = "TabSheet6";
inline constexpr char Title[] = "MergeDestTopLabel";
inline constexpr char FolderEdit[] = "DirectorySplit";
// The spelling is part of the key. The merge pages also say "Split" in many of their values, so a
// search of the sources for "Merge" does not turn up this button or the folder field above.
inline constexpr char BrowseButton[] = "ButtonBroeseSplit";
inline constexpr char NameCaption[] = "EditNameLabel";
inline constexpr char NameEdit[] = "EditName";
inline constexpr char Hint[] = "MergeDestBottomLabel";
}  // namespace mergedest

// The page of the copies to merge.
namespace mergefiles {
// The three rows are numbered: CheckBoxFile1, EditFile1, ButtonFile1Browse...
inline constexpr char Page[] = "TabSheet12";
inline constexpr char Title[] = "MergeFilesTopLabel";
// A row's number is appended to the prefix, so row 2 has "CheckBoxFile2" and "EditFile2". The
// prefix alone names no widget.
inline constexpr char FileCheckBoxPrefix[] = "CheckBoxFile";
inline constexpr char FileEditPrefix[] = "EditFile";
// The number goes in the middle for this one: row 2 is "ButtonFile" + "2" + "Browse". The ending
// is not part of the constant, so code that builds or looks up the name has to add it after the
// number.
inline constexpr char FileBrowsePrefix[] = "ButtonFile";
inline constexpr char HelpText[] = "MergeHelpLabel";
inline constexpr char Hint[] = "MergeFilesBottomLabel";
}  // namespace mergefiles

// The page of the earlier copies to retry.
namespace retry {
inline constexpr char Page[] = "TabSheet14";
inline constexpr char Title[] = "RetryCopiesTopLabel";
inline constexpr char HintText[] = "RetryCopiesHintLabel";
inline constexpr char CopyList[] = "RetryCopiesList";
inline constexpr char AddCopiesButton[] = "ButtonRetryAddCopies";
inline constexpr char AddFolderButton[] = "ButtonRetryAddFolder";
inline constexpr char SourceButton[] = "ButtonRetrySource";
inline constexpr char RemoveButton[] = "ButtonRetryRemove";
inline constexpr char Hint[] = "RetryCopiesBottomLabel";
}  // namespace retry

// The three summary pages.
namespace summary {
inline constexpr char CopyPage[] = "TabSheet10";
inline constexpr char MergePage[] = "TabSheet11";
inline constexpr char NetworkPage[] = "TabSheet13";
// Several identifiers here, such as CopyPage, CopyTitle, CopyBadSectors and NetworkErrors, exist
// in the progress namespace too, with other values. Qualify them: with using directives for both
// namespaces in effect, the bare name is ambiguous and does not compile.
inline constexpr char CopyTitle[] = "LabelFinalTop";
inline constexpr char MergeTitle[] = "MergeFinishedTopLabel";
inline constexpr char NetworkTitle[] = "LabelNetFinTop";
// Easily mistaken for progress::CopyTotals, which is "LabelCopyTotalFilesCount". This one is the
// figure on the summary page, the other the figure on the run page.
inline constexpr char CopyFilesCopied[] = "LabelTotalCopyingFilesCount";
inline constexpr char CopyFilesWithBadSectors[] = "LabelFilesWithBadSectorsCount";
inline constexpr char CopyBadSectors[] = "LabelTotalBadSectorsCount";
inline constexpr char CopyLeftOut[] = "LabelTotalLeftOutCount";
inline constexpr char CopyExploreButton[] = "ButtonExploreCopy";
inline constexpr char CopyNewTaskButton[] = "ButtonProcAnotherCopy";
inline constexpr char CopyFeedbackButton[] = "ButtonSendCopy";
inline constexpr char NetworkFilesCopied[] = "LabelTotalCopyingLanCount";
inline constexpr char NetworkErrors[] = "LabelTotalLanErrorsCount";
inline constexpr char NetworkLeftOut[] = "LabelTotalLanLeftOutCount";
// The network buttons end in "Net" while the network figures above contain "Lan". Neither word can
// be derived from the other constants of the page.
inline constexpr char NetworkExploreButton[] = "ButtonExploreNet";
inline constexpr char NetworkNewTaskButton[] = "ButtonProcAnotherNet";
inline constexpr char NetworkFeedbackButton[] = "ButtonSendNet";
inline constexpr char MergeFiles[] = "LabelTotalMergeFilesCount";
inline constexpr char MergeExportData[] = "LabelTotalExportDataCount";
inline constexpr char MergeExploreButton[] = "ButtonExploreMerge";
// Only the merge summary has a constant for opening a result. Code that treats the three summaries
// alike has to allow for a button that the copy and network pages lack.
inline constexpr char MergeOpenButton[] = "ButtonExecuteMerge";
inline constexpr char MergeNewTaskButton[] = "ButtonProcAnotherMerge";
inline constexpr char MergeFeedbackButton[] = "ButtonSendMerge";
}  // namespace summary

// The run pages' file lists.
namespace lists {
inline constexpr char CopyFiles[] = "CopyTree";
inline constexpr char NetworkFiles[] = "LanTree";
inline constexpr char MergeCopies[] = "SplitView";
}  // namespace lists

// The three run pages (copy, network, merge).
namespace progress {
// Start of the names of the captions and splitters each page makes itself.
inline constexpr char CopyPrefix[] = "Copy";
// Joined with a suffix to form further names, so a new suffix must not produce one already in use.
// "Lan" with "Tree", for instance, gives "LanTree", the value of lists::NetworkFiles, just as
// "Copy" with "Progress" gives that of CopyBar.
inline constexpr char NetworkPrefix[] = "Lan";
inline constexpr char MergePrefix[] = "Merge";
inline constexpr char CopyPage[] = "TabSheet7";
inline constexpr char CopyTitle[] = "ProgressCopyTopLabel";
inline constexpr char CopyEvents[] = "ListViewLogCopy";
// Begins with the whole of CopyBar's value, "CopyProgress". An exact comparison is needed to tell
// the text from the bar.
inline constexpr char CopyProgressText[] = "CopyProgressLabel";
inline constexpr char CopyBar[] = "CopyProgress";
inline constexpr char CopyTotals[] = "LabelCopyTotalFilesCount";
inline constexpr char CopyTime[] = "CopyTimeCountLabel";
inline constexpr char CopySpeed[] = "CopyTransferSpeedLabel";
inline constexpr char CopyBadSectors[] = "CopyBadSectorsCountLabel";
inline constexpr char CopyHint[] = "ProgressCopyBottomLabel";
inline constexpr char CopyHint2[] = "ProgressCopyBottomLabel2";
inline constexpr char CopyCancelButton[] = "ButtonCancelCopy";
inline constexpr char CopyMenu[] = "MenuCopy";
// The menu items differ in case between pages: "copy1" and "pause1" here, "Copy2" and "Pause2" for
// the network, "Split1" and "Pause3" for the merge. Building "Pause" plus a page number would give
// "Pause1", which does not match the copy page's item.
inline constexpr char CopyResumeItem[] = "copy1";
inline constexpr char CopyPauseItem[] = "pause1";
inline constexpr char NetworkPage[] = "TabSheet8";
inline constexpr char NetworkTitle[] = "ProgressLanTopLabel";
inline constexpr char NetworkEvents[] = "ListViewLogLan";
inline constexpr char NetworkProgressText[] = "LanViewLabelProgress";
inline constexpr char NetworkBar[] = "ProgressBarLan";
inline constexpr char NetworkTotals[] = "NetFilesCountLabel";
inline constexpr char NetworkTime[] = "LanTimeCountLabel";
inline constexpr char NetworkSpeed[] = "LanSpeedCountLabel";
inline constexpr char NetworkErrors[] = "LabelNetErrorsCount";
inline constexpr char NetworkHint[] = "ProgressLanBottomLabel";
inline constexpr char NetworkHint2[] = "ProgressLanBottomLabel2";
inline constexpr char NetworkCancelButton[] = "ButtonCancelLan";
inline constexpr char NetworkMenu[] = "MenuLan";
inline constexpr char NetworkResumeItem[] = "Copy2";
inline constexpr char NetworkPauseItem[] = "Pause2";
inline constexpr char MergePage[] = "TabSheet9";
inline constexpr char MergeTitle[] = "ProgressSplitTopLabel";
inline constexpr char MergeEvents[] = "ListViewLogSplit";
inline constexpr char MergeProgressText[] = "SplitViewProgressLabel";
inline constexpr char MergeBar[] = "ProgressBarSplit";
inline constexpr char MergeTotals[] = "LabelMergeFilesCount";
inline constexpr char MergeTime[] = "MergeTimeCountLabel";
// Takes the place that the speed has on the copy and network pages; the merge page has no speed
// constant. Shared code for the three pages must treat that figure as optional.
inline constexpr char MergeExportData[] = "LabelMergeExportDataCount";
inline constexpr char MergeHint[] = "ProgressSplitBottomLabel";
inline constexpr char MergeHint2[] = "ProgressSplitBottomLabel2";
inline constexpr char MergeCancelButton[] = "ButtonCancelSplit";
inline constexpr char MergeMenu[] = "MenuSplit";
inline constexpr char MergeResumeItem[] = "Split1";
inline constexpr char MergePauseItem[] = "Pause3";
}  // namespace progress

}  // namespace gleaner::objname
