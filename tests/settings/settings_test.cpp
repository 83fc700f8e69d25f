// The seventeen settings over the file store: first start, mistyped and
// missing values, unreadable files, and the values written beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

#include "settings/explorer_integration.h"
#include "settings/file_registry_store.h"
#include "settings/settings.h"
#include "test_support.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner {
namespace {

using test::FileExists;
using test::ReadWholeFile;
using gleaner::testing::TempDir;
using test::WriteFile;

// Ends with the blank line that separates the header from the first key. SettingsSection puts it
// before the key, and the "another hive" case uses its length to find that key.
const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

// The exact bytes a save of an untouched record must produce, compared as a whole, so the order of
// values, the lower-case hex and the final blank line all count. Numbers are hexadecimal:
// copy_interval 00000064 is 100 and lan_interval 000003e8 is 1000. The four values after skipblock
// come on top of the seventeen. lan_timeout has no line here, because a first save at its default
// leaves it out.
const char kDefaultsFile[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\2.0]\n"
    "\"ShowSplash\"=dword:00000001\n"
    "\"ShowTimeSplash\"=dword:00000003\n"
    "\"ShutDown\"=dword:00000001\n"
    "\"language\"=\"default\"\n"
    "\"explorer\"=dword:00000001\n"
    "\"image\"=dword:00000001\n"
    "\"mark\"=dword:00000001\n"
    "\"copy_mode\"=dword:00000001\n"
    "\"copy_count\"=dword:00000001\n"
    "\"damages\"=dword:00000000\n"
    "\"copy_interval\"=dword:00000064\n"
    "\"lan_interval\"=dword:000003e8\n"
    "\"keep\"=dword:00000001\n"
    "\"copy_directory\"=\"\"\n"
    "\"lan_directory\"=\"\"\n"
    "\"split_directory\"=\"\"\n"
    "\"skipblock\"=dword:00000001\n"
    "\"rescue_map\"=dword:00000001\n"
    "\"good_first\"=dword:00000001\n"
    "\"verify\"=dword:00000000\n"
    "\"checksum_list\"=dword:00000001\n"
    "\n";

// A stored record that differs from the defaults in every field.
const char kCustomValues[] =
    "\"ShowSplash\"=dword:00000000\n"
    "\"ShowTimeSplash\"=dword:00000007\n"
    "\"ShutDown\"=dword:00000000\n"
    "\"language\"=\"Russian.lng\"\n"
    "\"explorer\"=dword:00000000\n"
    "\"image\"=dword:00000000\n"
    "\"mark\"=dword:00000000\n"
    "\"copy_mode\"=dword:00000000\n";
// Kept apart from kCustomValues so that each test can put its own copy_count line between the two,
// in the place where the reader expects it. The hex(2) bytes are UTF-16LE: 2f,00 is "/", 6c,00 is
// "l" and 00,00 ends the text, which gives "/l".
const char kCustomTail[] =
    "\"damages\"=dword:00000004\n"
    "\"copy_interval\"=dword:00000096\n"
    "\"lan_interval\"=dword:00000005\n"
    "\"keep\"=dword:00000000\n"
    "\"copy_directory\"=\"/media/u/Rescue \\\"1\\\"\"\n"
    "\"lan_directory\"=hex(2):2f,00,6c,00,00,00\n"
    "\"split_directory\"=\"C:\\\\merge\"\n"
    "\"skipblock\"=dword:00000000\n";

// Wraps value lines into a complete file with one settings key. Each line passed in has to end
// with its own line break; the one added here makes the closing blank line. An empty argument
// gives a valid key without values.
std::string SettingsSection(const std::string& values) {
  return std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\2.0]\n" + values + "\n";
}

// Gives each test its own scratch folder and a store that is opened on first use. Tests write the
// file first, call Store() to open it, and call Restart() whenever the file has to be read afresh.
class SettingsTest : public ::testing::Test {
 protected:
  // The Tidewell folder is not made by the fixture, so the first-start test also proves that a
  // save creates it.
  std::string Path() const { return dir_ / "Tidewell/Gleaner.reg"; }
  // Opened on demand rather than in SetUp, so that a test can put a file, a folder or an obstacle
  // in place before the store meets it.
  FileRegistryStore& Store() {
    if (!store_) store_ = std::make_unique<FileRegistryStore>(Path());
    return *store_;
  }
  // A new store, as the next start of the program sees the file.
  FileRegistryStore& Restart() {
    // The old store is destroyed before the new one is built, so nothing it held in memory can
    // answer for what is really in the file.
    store_.reset();
    return Store();
  }

  // Declared before store_, so it is destroyed after it: the store is gone before its folder is.
  TempDir dir_;
  std::unique_ptr<FileRegistryStore> store_;
};

TEST_F(SettingsTest, FirstStartWithoutStoreWritesAllDefaults) {
  SettingsRec rec;
  // The result says "this is a first start", not "loading worked": true here, and false below once
  // a complete record is stored.
  EXPECT_TRUE(LoadSettings(Store(), rec));
  EXPECT_TRUE(SaveSettings(Store(), rec));
  EXPECT_EQ(ReadWholeFile(Path()), kDefaultsFile);

  SettingsRec again;
  // A value that is neither the default nor in the file, to show that loading overwrites what the
  // record held before.
  again.copy_count = 99;
  EXPECT_FALSE(LoadSettings(Restart(), again));
  EXPECT_EQ(again.copy_count, 1);
}

TEST_F(SettingsTest, FullRecordRoundTrips) {
  // The copy_count line goes between the two halves; 0000000c is 12.
  WriteFile(Path(), SettingsSection(std::string(kCustomValues) + "\"copy_count\"=dword:0000000c\n" + kCustomTail));
  SettingsRec rec;
  ASSERT_FALSE(LoadSettings(Store(), rec));
  EXPECT_FALSE(rec.ShowSplash);
  EXPECT_EQ(rec.ShowTimeSplash, 7);
  EXPECT_EQ(rec.language, "Russian.lng");
  EXPECT_FALSE(rec.copy_mode);
  EXPECT_EQ(rec.copy_count, 12);
  EXPECT_EQ(rec.damages, 4);
  EXPECT_EQ(rec.copy_interval, 150);
  EXPECT_EQ(rec.lan_interval, 5);
  EXPECT_FALSE(rec.keep);
  // The file holds \"1\" with backslashes before the quotes; reading removes them.
  EXPECT_EQ(rec.copy_directory, "/media/u/Rescue \"1\"");
  EXPECT_EQ(rec.lan_directory, "/l");  // REG_EXPAND_SZ reads as text
  EXPECT_EQ(rec.split_directory, "C:\\merge");
  EXPECT_FALSE(rec.skipblock);

  // Non-ASCII bytes, shell characters and a backslash must all survive the escaping on save and
  // the unescaping on the next load.
  rec.copy_directory = "/media/u/caf\xc3\xa9 $(x) `y` \\z";
  ASSERT_TRUE(SaveSettings(Store(), rec));
  SettingsRec back;
  ASSERT_FALSE(LoadSettings(Restart(), back));
  EXPECT_EQ(back.copy_directory, rec.copy_directory);
  EXPECT_EQ(back.split_directory, rec.split_directory);
  // Written as expandable text by hand, and still the same text after the store has saved it
  // again.
  EXPECT_EQ(back.lan_directory, "/l");
  EXPECT_EQ(back.copy_count, 12);
}

TEST_F(SettingsTest, NetworkReadTimeoutIsStoredBesideTheSeventeenAndNeverAFirstStart) {
  // A store written before the value existed: no first start, the default.
  WriteFile(Path(), SettingsSection(std::string(kCustomValues) + "\"copy_count\"=dword:0000000c\n" + kCustomTail));
  SettingsRec rec;
  ASSERT_FALSE(LoadSettings(Store(), rec));
  // Unlike the seventeen, a missing lan_timeout is filled with its default and does not make the
  // load report a first start.
  EXPECT_EQ(rec.lan_timeout, 60);
  rec.lan_timeout = 5;
  ASSERT_TRUE(SaveSettings(Store(), rec));
  SettingsRec back;
  ASSERT_FALSE(LoadSettings(Restart(), back));
  EXPECT_EQ(back.lan_timeout, 5);
  back.lan_timeout = 60;  // back to the default: stored as such, not left at 5
  ASSERT_TRUE(SaveSettings(Store(), back));
  SettingsRec again;
  ASSERT_FALSE(LoadSettings(Restart(), again));
  EXPECT_EQ(again.lan_timeout, 60);
}

TEST_F(SettingsTest, MistypedCopyCountKeepsTheEightBeforeItAndIsRewrittenAsDword) {
  // The right digits under the wrong type: quoted text where a dword is expected.
  WriteFile(Path(), SettingsSection(std::string(kCustomValues) + "\"copy_count\"=\"12\"\n" + kCustomTail));
  SettingsRec rec;
  // Values are read in a fixed order and the first mistyped number ends the reading. What was read
  // by then stays in the record, which is therefore a mix of stored values and defaults.
  EXPECT_TRUE(LoadSettings(Store(), rec));
  // The eight values before the mistyped one are read...
  EXPECT_FALSE(rec.ShowSplash);
  EXPECT_EQ(rec.ShowTimeSplash, 7);
  EXPECT_FALSE(rec.ShutDown);
  EXPECT_EQ(rec.language, "Russian.lng");
  EXPECT_FALSE(rec.explorer);
  EXPECT_FALSE(rec.image);
  EXPECT_FALSE(rec.mark);
  EXPECT_FALSE(rec.copy_mode);
  // ...the rest keep their defaults.
  const SettingsRec defaults;
  EXPECT_EQ(rec.copy_count, defaults.copy_count);
  EXPECT_EQ(rec.damages, defaults.damages);
  EXPECT_EQ(rec.copy_interval, defaults.copy_interval);
  EXPECT_EQ(rec.keep, defaults.keep);
  EXPECT_EQ(rec.copy_directory, defaults.copy_directory);
  EXPECT_EQ(rec.skipblock, defaults.skipblock);

  ASSERT_TRUE(SaveSettings(Store(), rec));
  auto v = Restart().ReadValue(SettingsKey, "copy_count");
  ASSERT_TRUE(v.has_value());
  // The default 1 has replaced the text "12", type included, so the next start reads the value
  // normally.
  EXPECT_EQ(*v, RegValue::Dword(1));
}

// Each case changes one detail of a complete stored record and checks both the first-start result
// and the fields around the change. Fields before the spot where reading stops show stored values,
// those after it show defaults.
TEST_F(SettingsTest, ReadRulesPerValue) {
  struct Case {
    const char* what;
    std::string file;
    bool firstStart;
    std::function<void(const SettingsRec&)> check;
  };
  const std::string all = std::string(kCustomValues) + "\"copy_count\"=dword:00000002\n" + kCustomTail;
  // The text must occur in the record: if it is not found, erase throws std::out_of_range instead
  // of quietly testing an unchanged file. The same holds for replace below.
  auto without = [&](const std::string& line) {
    std::string s = all;
    s.erase(s.find(line), line.size());
    return s;
  };
  // Swaps text for text of any length, and the text may span several lines, as in the case that
  // changes both intervals at once.
  auto replace = [&](const std::string& line, const std::string& by) {
    std::string s = all;
    s.replace(s.find(line), line.size(), by);
    return s;
  };
  const Case cases[] = {
      {"language missing alone reads as empty",
       SettingsSection(without("\"language\"=\"Russian.lng\"\n")), false,
       [](const SettingsRec& r) {
         // Empty, not the default "default". Reading also goes on past the gap, as the stored
         // skipblock, the last of the seventeen, shows.
         EXPECT_EQ(r.language, "");
         EXPECT_FALSE(r.skipblock);
       }},
      {"mark 7 reads as true", SettingsSection(replace("\"mark\"=dword:00000000", "\"mark\"=dword:00000007")),
       false, [](const SettingsRec& r) { EXPECT_TRUE(r.mark); }},
      {"a missing number is a first start", SettingsSection(without("\"keep\"=dword:00000000\n")), true,
       [](const SettingsRec& r) {
         // lan_interval comes before the missing keep and was read as 5; copy_directory comes
         // after it and keeps its empty default.
         EXPECT_EQ(r.lan_interval, 5);
         EXPECT_EQ(r.copy_directory, "");
       }},
      {"a text stored as a number is a first start",
       SettingsSection(replace("\"language\"=\"Russian.lng\"", "\"language\"=dword:00000001")), true,
       [](const SettingsRec& r) {
         // ShutDown stands just before language and was read; explorer stands just after it and
         // keeps its default, true, although the file says 0.
         EXPECT_FALSE(r.ShutDown);
         EXPECT_EQ(r.language, "default");
         EXPECT_TRUE(r.explorer);
       }},
      {"a number stored as binary is a first start",
       SettingsSection(replace("\"ShowSplash\"=dword:00000000", "\"ShowSplash\"=hex:00,00,00,00")), true,
       [](const SettingsRec& r) { EXPECT_TRUE(r.ShowSplash); }},
      {"names match without regard to case",
       SettingsSection(replace("\"copy_count\"=dword:00000002", "\"COPY_Count\"=dword:00000002")), false,
       [](const SettingsRec& r) { EXPECT_EQ(r.copy_count, 2); }},
      // Numbers outside what their controls offer are used as the controls show them.
      {"a count with all bits set reads as the least count, 1",
       SettingsSection(replace("\"copy_count\"=dword:00000002", "\"copy_count\"=dword:ffffffff")), false,
       [](const SettingsRec& r) { EXPECT_EQ(r.copy_count, 1); }},
      {"a pause of 0x80000000 reads as the least pause, 50 ms",
       SettingsSection(replace("\"copy_interval\"=dword:00000096", "\"copy_interval\"=dword:80000000")), false,
       [](const SettingsRec& r) { EXPECT_EQ(r.copy_interval, 50); }},
      {"values above the ranges read as their largest",
       SettingsSection(replace("\"copy_interval\"=dword:00000096\n\"lan_interval\"=dword:00000005",
                               "\"copy_interval\"=dword:7fffffff\n\"lan_interval\"=dword:00010000")),
       false,
       [](const SettingsRec& r) {
         // 7fffffff is 2147483647 and is cut to 6000000; 00010000 is 65536 and is cut to 3600.
         EXPECT_EQ(r.copy_interval, 6000000);
         EXPECT_EQ(r.lan_interval, 3600);
       }},
      {"a degree of damage past the list reads as Unknown",
       SettingsSection(replace("\"damages\"=dword:00000004", "\"damages\"=dword:00000009")), false,
       [](const SettingsRec& r) { EXPECT_EQ(r.damages, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path(), c.file);
    SettingsRec rec;
    // Restart is needed because the file was replaced underneath the store of the previous case.
    EXPECT_EQ(LoadSettings(Restart(), rec), c.firstStart);
    c.check(rec);
    // A missing or mistyped value spoils only the record. The file itself parses, so it is not set
    // aside.
    EXPECT_FALSE(FileExists(Path() + ".bad"));
  }
}

TEST_F(SettingsTest, MarkSevenIsWrittenBackAsOne) {
  std::string values = std::string(kCustomValues) + "\"copy_count\"=dword:00000002\n" + kCustomTail;
  // 21 is the length of the text "mark"=dword:00000000 with its quotes, so exactly that value is
  // replaced and its line break stays.
  values.replace(values.find("\"mark\"=dword:00000000"), 21, "\"mark\"=dword:00000007");
  WriteFile(Path(), SettingsSection(values));
  SettingsRec rec;
  ASSERT_FALSE(LoadSettings(Store(), rec));
  ASSERT_TRUE(SaveSettings(Store(), rec));
  EXPECT_NE(ReadWholeFile(Path()).find("\"mark\"=dword:00000001\n"), std::string::npos);
}

// A file that cannot be parsed counts as a first start. Its bytes are kept under the name with
// .bad added, and the next save writes a fresh file of defaults.
TEST_F(SettingsTest, UnreadableFileIsAFirstStartAndKeptAsBad) {
  const std::string valid = kDefaultsFile;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The string after \x7f is split because E and F are hex digits and would join the escape. The
  // cuts leave "dword:000" and an unclosed "def. A lone e9 byte is not valid UTF-8, and the UTF-16
  // case has 7 bytes, half a character too many. The hive case skips "[" and replaces the 17
  // characters of HKEY_CURRENT_USER. The absurd number has ten hex digits where a dword holds
  // eight.
  const Case cases[] = {
      {"garbage", "\x7f" "ELF\x02\x01\x01 not a settings file at all"},
      {"truncated inside a number", valid.substr(0, valid.find("dword:00000064") + 9)},
      {"truncated inside a text", valid.substr(0, valid.find("\"default\"") + 4)},
      {"wrong encoding", SettingsSection("\"copy_directory\"=\"caf\xe9\"\n")},
      {"odd UTF-16", std::string("\xff\xfeW\0i\0n", 7)},
      {"no header", "[HKEY_CURRENT_USER\\Software]\n"},
      {"another hive", SettingsSection("").replace(std::string(kHeader).size() + 1, 17, "HKEY_LOCAL_MACHINE")},
      {"absurd size", valid + std::string(FileRegistryStore::kMaxFileSize, ';')},
      {"absurd number", SettingsSection("\"copy_count\"=dword:1000000000\n")},
      {"key name too long", std::string(kHeader) + "[HKEY_CURRENT_USER\\" + std::string(300, 'k') + "]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((Path() + ".bad").c_str());
    WriteFile(Path(), c.bytes);
    SettingsRec rec;
    EXPECT_TRUE(LoadSettings(Restart(), rec));
    // Compared byte for byte, so the copy set aside is the file as it was found, not a repaired or
    // re-encoded one.
    EXPECT_EQ(ReadWholeFile(Path() + ".bad"), c.bytes);
    EXPECT_TRUE(SaveSettings(Store(), rec));
    EXPECT_EQ(ReadWholeFile(Path()), kDefaultsFile);
  }
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileIsMovedAside) {
  ASSERT_EQ(::mkdir((dir_ / "Tidewell").c_str(), 0700), 0);
  // A folder under the file's own name can be neither read as settings nor overwritten by a file.
  ASSERT_EQ(::mkdir(Path().c_str(), 0700), 0);
  SettingsRec rec;
  EXPECT_TRUE(LoadSettings(Store(), rec));
  EXPECT_TRUE(SaveSettings(Store(), rec));
  EXPECT_EQ(ReadWholeFile(Path()), kDefaultsFile);
  struct stat st {};
  ASSERT_EQ(::stat((Path() + ".bad").c_str(), &st), 0);
  // Still a folder after the move: it was renamed, not deleted and replaced.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsTest, FailedSaveIsSilentAndKeepsTheOldFile) {
  SettingsRec rec;
  LoadSettings(Store(), rec);
  ASSERT_TRUE(SaveSettings(Store(), rec));
  // The hook is asked at each step of a save; an errno value makes that step fail and 0 lets it
  // pass. Here writing fails as on a full disk.
  Store().SetFaultHook([](FileRegistryStore::SaveStep s) {
    return s == FileRegistryStore::SaveStep::kWrite ? ENOSPC : 0;
  });
  rec.copy_count = 42;
  EXPECT_FALSE(SaveSettings(Store(), rec));
  EXPECT_EQ(rec.copy_count, 42);  // memory stays in force
  EXPECT_EQ(ReadWholeFile(Path()), kDefaultsFile);
  // The store answers with 1, not 42, so the values of a failed save do not linger in it and later
  // reads agree with the file.
  EXPECT_EQ(*Store().ReadValue(SettingsKey, "copy_count"), RegValue::Dword(1));
}

// With no usable store a load returns false and leaves the record as it was, here with 5. False
// therefore does not prove that a record was read.
TEST_F(SettingsTest, NoStoreLeavesDefaultsWithoutFirstStart) {
  // The configuration folder cannot be created: a plain file is in its way.
  WriteFile(dir_ / "Tidewell", "x");
  SettingsRec rec;
  rec.copy_count = 5;
  EXPECT_FALSE(LoadSettings(Store(), rec));
  EXPECT_EQ(rec.copy_count, 5);
  EXPECT_FALSE(SaveSettings(Store(), rec));
}

// Matching ignores letter case, but the result keeps the case of the setting: GERMAN finds
// German.LNG and becomes GERMAN.lng. A name that already has the extension does not get a second
// one. A folder does not count as a language file, and a value with a path in it falls back to
// "default".
TEST(LanguageSetting, Resolution) {
  TempDir dir;
  WriteFile(dir / "russian.lng", "[Misc]\n");
  WriteFile(dir / "German.LNG", "[Misc]\n");
  ::mkdir((dir / "Folder.lng").c_str(), 0700);
  struct Case {
    std::string value, expected;
  } cases[] = {
      {"", "default"},
      {"default", "default"},
      {"Russian", "Russian.lng"},  // the file's letter case does not matter
      {"GERMAN", "GERMAN.lng"},
      {"Russian.lng", "Russian.lng"},
      {"French", "French"},  // no such file: left as it is
      {"Folder", "Folder"},
      {"../etc/russian", "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveLanguageSetting(c.value, dir.path()), c.expected) << c.value;
}

// Runs the functions that use the shared user store against a file in the scratch folder. The
// store is taken away again in TearDown, while the folder still exists, so that no later test
// inherits it.
class RootValuesTest : public SettingsTest {
 protected:
  void SetUp() override { SetUserStore(std::make_unique<FileRegistryStore>(Path())); }
  void TearDown() override { SetUserStore(nullptr); }
};

TEST_F(RootValuesTest, KeepBoxesWriteUnderRootKeyOnlyWhenItExists) {
  // Without the root key the call does nothing; in particular it does not create the key.
  WriteKeepFolders(true, true);
  EXPECT_FALSE(UserStore().KeyExists(RootKey));

  SettingsRec rec;
  LoadSettings(UserStore(), rec);
  SaveSettings(UserStore(), rec);  // creating the settings key creates its parent
  WriteKeepFolders(true, true);
  // The first argument picks the value, true for keep_copy and false for keep_lan. The second is
  // stored inverted: true gives 0 and false gives 1.
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "keep_copy"), RegValue::Dword(0));
  WriteKeepFolders(true, false);
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "keep_copy"), RegValue::Dword(1));
  WriteKeepFolders(false, true);
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "keep_lan"), RegValue::Dword(0));
  // The keep setting in the settings key is a value of its own and still has its default.
  EXPECT_EQ(*UserStore().ReadValue(SettingsKey, "keep"), RegValue::Dword(1));
}

TEST_F(RootValuesTest, ExplorerMenuValues) {
  // Both folders are redirected for the length of the test, so that the file-manager entries of
  // whoever runs it are left alone.
  test::ScopedEnv data("XDG_DATA_HOME", dir_ / "data");
  test::ScopedEnv config("XDG_CONFIG_HOME", dir_ / "config");
  WriteExplorerMenuValues("/opt/gleaner/gleaner", "Mit Gleaner kopieren...");
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "Path"), RegValue::Sz("/opt/gleaner/gleaner"));
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "strExplorer"), RegValue::Sz("Mit Gleaner kopieren..."));
  // A second call replaces both values rather than keeping the first ones.
  WriteExplorerMenuValues("/usr/bin/gleaner", "Copy with Gleaner...");
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "Path"), RegValue::Sz("/usr/bin/gleaner"));
  EXPECT_EQ(*UserStore().ReadValue(RootKey, "strExplorer"), RegValue::Sz("Copy with Gleaner..."));
  EXPECT_FALSE(FileExists(dir_ / "data/applications"));  // entries are not made here
}

// Once entries are installed, publishing new menu values also rewrites them. The test before this
// one shows the other half: with none installed, none are made.
TEST_F(RootValuesTest, InstalledEntriesFollowTheMenuValues) {
  test::ScopedEnv data("XDG_DATA_HOME", dir_ / "data");
  test::ScopedEnv config("XDG_CONFIG_HOME", dir_ / "config");
  const std::string desktop = dir_ / "data/applications/com.tidewell.Gleaner.CopyWith.desktop";
  // At start the entries take the caption published by the previous run.
  WriteExplorerMenuValues("/old/gleaner", "Mit Gleaner kopieren...");
  // This form takes no folders, program or caption: the folders come from the environment and the
  // caption from the published values.
  ASSERT_TRUE(ApplyExplorerIntegration(true));
  EXPECT_NE(ReadWholeFile(desktop).find("Name=Mit Gleaner kopieren...\n"), std::string::npos);
  EXPECT_NE(ReadWholeFile(dir_ / "data/nautilus/scripts/Mit Gleaner kopieren..."), "");
  // Later in the start the caption of this run and the program's new place arrive.
  WriteExplorerMenuValues("/new/gleaner", "Copy with Gleaner...");
  const std::string text = ReadWholeFile(desktop);
  EXPECT_NE(text.find("Name=Copy with Gleaner...\n"), std::string::npos);
  // The path has no blanks or reserved characters, so it stands in the Exec line without quotes.
  EXPECT_NE(text.find("Exec=/new/gleaner %F\n"), std::string::npos);
  // The script's file name is its caption, so a new caption means a new file, and the old one has
  // to be removed or the menu would show both.
  EXPECT_FALSE(FileExists(dir_ / "data/nautilus/scripts/Mit Gleaner kopieren..."));
  EXPECT_TRUE(FileExists(dir_ / "data/nautilus/scripts/Copy with Gleaner..."));
  EXPECT_TRUE(FileExists(dir_ / "config/caja/scripts/Copy with Gleaner..."));
  EXPECT_NE(ReadWholeFile(dir_ / "config/Thunar/uca.xml").find("<name>Copy with Gleaner...</name>"), std::string::npos);
  ASSERT_TRUE(ApplyExplorerIntegration(false));
  EXPECT_FALSE(FileExists(desktop));
  EXPECT_FALSE(FileExists(dir_ / "config/caja/scripts/Copy with Gleaner..."));
  // Looks for the name anywhere in the list, so a leftover caption or id of the action would be
  // noticed too.
  EXPECT_EQ(ReadWholeFile(dir_ / "config/Thunar/uca.xml").find("Gleaner"), std::string::npos);
}

}  // namespace
}  // namespace gleaner
