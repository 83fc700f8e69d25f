// The file store on its own: the .reg text it reads and writes, key and value
// operations, and what survives a crash, a full disk or another writer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include "settings/file_registry_store.h"
#include "settings/reg_text.h"
#include "test_support.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner {
namespace {

using test::FileExists;
using test::ReadWholeFile;
using gleaner::testing::TempDir;
using test::WriteFile;

// The store's paths start below HKEY_CURRENT_USER. The leading backslash is optional:
// KeysAndValues creates a key without it and finds it under the same parent.
const char kKey[] = "\\Software\\Tidewell\\Gleaner\\2.0";

// A folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  // readdir gives no fixed order, and callers compare the list as a whole or by index.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes type and bytes as they are, for values that are not built from text or a number.
RegValue Raw(RegType type, std::vector<uint8_t> bytes) {
  RegValue v;
  v.type = type;
  v.raw = std::move(bytes);
  return v;
}

class StoreTest : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_ / "Tidewell"; }
  std::string Path() const { return Folder() + "/Gleaner.reg"; }
  // Opened at first use, so that a test can put its own file at Path() before the store exists.
  FileRegistryStore& Store() {
    if (!store_) store_ = std::make_unique<FileRegistryStore>(Path());
    return *store_;
  }
  // Destroys the store before opening a new one on the same path, so that what is read next comes
  // from the file and not from memory. References taken from Store() earlier are dead after this
  // call.
  FileRegistryStore& Restart() {
    store_.reset();
    return Store();
  }

  // Declared before store_, so that the store is destroyed first, while its folder's owner is
  // still alive.
  TempDir dir_;
  std::unique_ptr<FileRegistryStore> store_;
};

TEST_F(StoreTest, ReadsWhatRegeditWrites) {
  // UTF-8 with a byte order mark and CR LF line ends, as a converted export has them.
  WriteFile(Path(),
            "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
            "\r\n"
            "; a comment\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner]\r\n"
            "@=\"default value\"\r\n"
            "\"Path\"=\"C:\\\\Program Files\\\\Gleaner\\\\gleaner.exe\"\r\n"
            "\"Docs\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,\\\r\n"
            "  00,45,00,25,00,5c,00,44,00,6f,00,63,00,73,00,00,00\r\n"
            "\"Blob\"=hex:01,02,ff\r\n"
            "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
            "\"Multi\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
            "\"Gone\"=dword:00000001\r\n"
            "\"Gone\"=-\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\Old]\r\n"
            "\"x\"=dword:00000001\r\n"
            "\r\n"
            "[-HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\Old]\r\n");
  FileRegistryStore& s = Store();
  const std::string root = "\\Software\\Tidewell\\Gleaner";
  EXPECT_EQ(s.ReadValue(root, ""), RegValue::Sz("default value"));
  EXPECT_EQ(s.ReadValue(root, "Path"), RegValue::Sz("C:\\Program Files\\Gleaner\\gleaner.exe"));
  EXPECT_EQ(s.ReadValue(root, "Docs"), RegValue::ExpandSz("%USERPROFILE%\\Docs"));
  EXPECT_EQ(s.ReadValue(root, "Blob"), Raw(RegType::Binary, {1, 2, 0xff}));
  // The digit in hex(b) is the type number, 0xb = 11, made here by a cast. The eight bytes come
  // back as they stand, not turned into a number.
  EXPECT_EQ(s.ReadValue(root, "Big"), Raw(static_cast<RegType>(11), {1, 0, 0, 0, 0, 0, 0, 0}));
  // hex(1) holds a string as UTF-16LE with a closing zero unit, which is dropped: 61,00 0a,00
  // 62,00 00,00 gives "a", a line feed and "b".
  EXPECT_EQ(s.ReadValue(root, "Multi"), RegValue::Sz("a\nb"));
  // Later lines win: "Gone"=- and the section starting with [- undo what stands above them.
  EXPECT_FALSE(s.ReadValue(root, "Gone"));
  EXPECT_FALSE(s.KeyExists(root + "\\Old"));
  // A .bad file would mean that the store had failed to parse the text and set it aside.
  EXPECT_FALSE(FileExists(Path() + ".bad"));
}

TEST_F(StoreTest, UnicodeFileAsRegeditSavesIt) {
  std::u16string text =
      u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\2.0]\r\n"
      u"\"language\"=\"\u0420\u0443\u0441\u0441\u043a\u0438\u0439.lng\"\r\n";
  std::string bytes;
  // Low byte first makes this UTF-16LE: U+FEFF is stored as FF FE and U+0420 as 20 04. The store
  // hands text out as UTF-8, where U+0420 is D0 A0.
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  WriteFile(Path(), bytes);
  EXPECT_EQ(Store().ReadValue(kKey, "language"), RegValue::Sz("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9.lng"));
}

TEST_F(StoreTest, EveryValueSurvivesTheFile) {
  struct Case {
    const char* name;
    RegValue value;
    // For "lines" this is only the first of several lines: 15 characters of name and type, 21
    // bytes at 3 characters each and the backslash make 79. One more byte would pass the limit of
    // 80 checked below.
    const char* line;  // the line written, when it is worth pinning
  } cases[] = {
      {"dword", RegValue::Dword(0xDEADBEEF), "\"dword\"=dword:deadbeef"},
      {"quotes", RegValue::Sz("say \"hi\" \\ bye"), "\"quotes\"=\"say \\\"hi\\\" \\\\ bye\""},
      {"empty", RegValue::Sz(""), "\"empty\"=\"\""},
      {"name \"with\" quotes", RegValue::Sz("x"), "\"name \\\"with\\\" quotes\"=\"x\""},
      {"utf8", RegValue::Sz("caf\xc3\xa9 \xf0\x9f\x92\xbe"), "\"utf8\"=\"caf\xc3\xa9 \xf0\x9f\x92\xbe\""},
      {"lines", RegValue::Sz("one\r\ntwo\tthree"), "\"lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,09,00,74,00,68,\\"},
      {"not utf8", RegValue::Sz("/media/\xe9t\xe9/\xff"), nullptr},
      {"inner nul", RegValue::Sz(std::string("a\0b", 3)), nullptr},
      {"expand", RegValue::ExpandSz("%HOME%\\x"),
       "\"expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00"},
      {"long expand", RegValue::ExpandSz(std::string(300, 'z')), nullptr},
      {"binary", Raw(RegType::Binary, {0, 1, 2, 254, 255}), "\"binary\"=hex:00,01,02,fe,ff"},
      {"none", Raw(RegType::None, {}), "\"none\"=hex(0):"},
      {"", RegValue::Sz("default"), "@=\"default\""},
  };
  ASSERT_TRUE(Store().CreateKey(kKey));
  {
    // Groups the writes into one save; outside a group each successful change is saved by itself.
    RegistryUpdate update(Store());
    for (const Case& c : cases) EXPECT_TRUE(Store().WriteValue(kKey, c.name, c.value)) << c.name;
    ASSERT_TRUE(update.Commit());
  }
  const std::string text = ReadWholeFile(Path());
  std::size_t pos = 0;
  // pos stands on a line feed at each turn, so end - pos - 1 is the length of the line after it.
  // The header line before the first line feed is not measured. Setting pos to end, not past it,
  // lets the next search find that same line feed again.
  while ((pos = text.find('\n', pos)) != std::string::npos && pos + 1 < text.size()) {
    std::size_t end = text.find('\n', pos + 1);
    EXPECT_LE((end == std::string::npos ? text.size() : end) - pos - 1, 80u) << "line too long at " << pos;
    pos = end;
  }
  for (const Case& c : cases) {
    if (c.line) {
      // The line feeds at both ends make this match a whole line, so extra bytes after a pinned
      // value would fail it.
      EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.line;
    }
  }
  FileRegistryStore& again = Restart();
  for (const Case& c : cases) EXPECT_EQ(again.ReadValue(kKey, c.name), c.value) << c.name;
  EXPECT_FALSE(FileExists(Path() + ".bad"));
}

TEST_F(StoreTest, KeysAndValues) {
  FileRegistryStore& s = Store();
  EXPECT_FALSE(s.WriteValue(kKey, "x", RegValue::Dword(1)));  // no key yet
  // A refused write must not create the file either.
  EXPECT_FALSE(FileExists(Path()));
  ASSERT_TRUE(s.CreateKey(kKey));
  EXPECT_TRUE(s.KeyExists("\\software\\TIDEWELL\\gleaner"));  // parents exist, case ignored
  ASSERT_TRUE(s.CreateKey("Software\\Tidewell\\Gleaner\\TMainForm\\CopyTree\\0"));
  EXPECT_TRUE(s.WriteValue(kKey, "b", RegValue::Dword(2)));
  EXPECT_TRUE(s.WriteValue(kKey, "a", RegValue::Dword(1)));
  // "B" meets the existing "b": type and data are replaced, while the first spelling and the place
  // in the list stay. The names below therefore read b, a, in the order of first writing and not
  // sorted.
  EXPECT_TRUE(s.WriteValue(kKey, "B", RegValue::Sz("replaced")));
  EXPECT_EQ(s.ValueNames(kKey), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(s.ReadValue(kKey, "b"), RegValue::Sz("replaced"));
  // Only direct children are listed, so CopyTree and 0 do not appear.
  EXPECT_EQ(s.SubKeyNames("\\Software\\Tidewell\\Gleaner"), (std::vector<std::string>{"2.0", "TMainForm"}));

  EXPECT_TRUE(s.DeleteValue(kKey, "A"));
  // Deleting a value that does not exist counts as success, since the wanted state is already
  // there.
  EXPECT_TRUE(s.DeleteValue(kKey, "never there"));
  EXPECT_EQ(s.ValueNames(kKey), (std::vector<std::string>{"b"}));
  // Takes the whole subtree along, so CopyTree below it is gone too.
  EXPECT_TRUE(s.DeleteKey("\\Software\\Tidewell\\Gleaner\\TMainForm"));
  EXPECT_FALSE(s.KeyExists("\\Software\\Tidewell\\Gleaner\\TMainForm\\CopyTree"));
  EXPECT_FALSE(s.DeleteKey(""));  // never the whole hive
  // Two backslashes in a row would make a key with an empty name.
  EXPECT_FALSE(s.CreateKey("\\Software\\\\Empty"));
  // The registry allows key names of up to 255 characters; this one has 256.
  EXPECT_FALSE(s.CreateKey("\\" + std::string(256, 'k')));
  // Names the file could not hold are refused rather than spoiling it.
  EXPECT_FALSE(s.CreateKey("\\Software\\two\nlines"));
  // A string value with such a byte survives the file, as EveryValueSurvivesTheFile shows, but a
  // name has no hex form to fall back on.
  EXPECT_FALSE(s.CreateKey("\\Software\\\xff"));
  EXPECT_FALSE(s.WriteValue(kKey, "two\nlines", RegValue::Dword(1)));
  EXPECT_FALSE(s.WriteValue(kKey, "\xff", RegValue::Dword(1)));

  // From here on s must not be used: Restart() destroyed the store it refers to.
  FileRegistryStore& again = Restart();
  EXPECT_EQ(again.ReadValue(kKey, "b"), RegValue::Sz("replaced"));
  EXPECT_FALSE(again.KeyExists("\\Software\\Tidewell\\Gleaner\\TMainForm"));
  // An empty key is kept too.
  ASSERT_TRUE(again.CreateKey("\\Software\\Tidewell\\Gleaner\\Empty"));
  EXPECT_TRUE(Restart().KeyExists("\\Software\\Tidewell\\Gleaner\\Empty"));
}

TEST_F(StoreTest, AGroupIsOneWriteAndAllOrNothing) {
  FileRegistryStore& s = Store();
  ASSERT_TRUE(s.CreateKey(kKey));
  ASSERT_TRUE(s.WriteValue(kKey, "keep", RegValue::Dword(1)));
  // A save puts a new file in place by renaming it, so an unchanged inode number later on proves
  // that none took place.
  struct stat before {};
  ASSERT_EQ(::stat(Path().c_str(), &before), 0);
  {
    RegistryUpdate update(s);
    EXPECT_TRUE(s.WriteValue(kKey, "keep", RegValue::Dword(2)));
    EXPECT_EQ(s.ReadValue(kKey, "keep"), RegValue::Dword(2));  // seen inside the group
    // One refused write spoils the whole group: Commit() returns false, and "keep", already 2
    // inside the group, goes back to 1.
    EXPECT_FALSE(s.WriteValue("\\No\\Such\\Key", "x", RegValue::Dword(1)));
    EXPECT_FALSE(update.Commit());
  }
  EXPECT_EQ(s.ReadValue(kKey, "keep"), RegValue::Dword(1));
  // Writing what is already stored does not touch the file.
  EXPECT_TRUE(s.WriteValue(kKey, "keep", RegValue::Dword(1)));
  struct stat after {};
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  // The first inode was taken before the failed group, so this covers both the group and the write
  // of an equal value.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Nested groups write once, at the outermost end; a stray end changes nothing.
  {
    RegistryUpdate outer(s);
    {
      RegistryUpdate inner(s);
      EXPECT_TRUE(s.WriteValue(kKey, "nested", RegValue::Dword(5)));
      EXPECT_TRUE(inner.Commit());
    }
    // A second store on the same path shows what is in the file; s itself would show its pending
    // value. The inner Commit() returned true although nothing has been saved yet.
    EXPECT_FALSE(FileRegistryStore(Path()).ReadValue(kKey, "nested"));
  }
  // Commit() was not called on outer: leaving its scope ended the group and saved it.
  EXPECT_EQ(FileRegistryStore(Path()).ReadValue(kKey, "nested"), RegValue::Dword(5));
  EXPECT_FALSE(s.EndUpdate());
  // Another thread still gets in: no lock was left behind.
  std::optional<RegValue> seen;
  // A lock still held by this thread would show as a hang here, not as a failed check. join() also
  // makes it safe to read seen afterwards.
  std::thread([&] { seen = s.ReadValue(kKey, "nested"); }).join();
  EXPECT_EQ(seen, RegValue::Dword(5));
}

TEST_F(StoreTest, FailedStepsLeaveTheOldFileAndNoLitter) {
  ASSERT_TRUE(Store().CreateKey(kKey));
  ASSERT_TRUE(Store().WriteValue(kKey, "v", RegValue::Dword(1)));
  const std::string old = ReadWholeFile(Path());
  struct Case {
    FileRegistryStore::SaveStep step;
    int error;
  } cases[] = {
      {FileRegistryStore::SaveStep::kWrite, ENOSPC},
      {FileRegistryStore::SaveStep::kSync, EIO},
      {FileRegistryStore::SaveStep::kRename, EXDEV},
  };
  for (const Case& c : cases) {
    // The hook is told the step of the save and returns the error to fake, or 0 to let the step go
    // on. It captures c by value because it stays in the store after this turn of the loop.
    Store().SetFaultHook([c](FileRegistryStore::SaveStep s) { return s == c.step ? c.error : 0; });
    EXPECT_FALSE(Store().WriteValue(kKey, "v", RegValue::Dword(2)));
    EXPECT_EQ(ReadWholeFile(Path()), old);
    // Memory must go back along with the file. Otherwise readers would see a value whose write was
    // reported as failed, and the next save would store it.
    EXPECT_EQ(Store().ReadValue(kKey, "v"), RegValue::Dword(1));
    // The temporary file must be gone after each failed step, the rename included.
    EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"Gleaner.reg"}));
  }
  // With the hook removed the same write succeeds, so the failures did not leave the store stuck.
  Store().SetFaultHook(nullptr);
  EXPECT_TRUE(Store().WriteValue(kKey, "v", RegValue::Dword(2)));
}

TEST_F(StoreTest, CrashBetweenWriteAndRenameKeepsTheOldFileWhole) {
  ASSERT_TRUE(Store().CreateKey(kKey));
  ASSERT_TRUE(Store().WriteValue(kKey, "v", RegValue::Sz("old")));
  const std::string old = ReadWholeFile(Path());
  // The process dies after the new file is written and flushed, before the rename.
  EXPECT_EXIT(
      {
        Store().SetFaultHook([](FileRegistryStore::SaveStep s) {
          // _exit skips destructors, so nothing in the dying process gets to remove the temporary
          // file.
          if (s == FileRegistryStore::SaveStep::kRename) ::_exit(7);
          return 0;
        });
        Store().WriteValue(kKey, "v", RegValue::Sz(std::string(5000, 'n')));
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadWholeFile(Path()), old);
  // The write ran in the child process of EXPECT_EXIT, so this process's store never saw it.
  // Restarting reads the folder as the next start of the program would find it.
  EXPECT_EQ(Restart().ReadValue(kKey, "v"), RegValue::Sz("old"));
  EXPECT_FALSE(FileExists(Path() + ".bad"));
  // The orphaned temporary file is the only trace.
  auto entries = FolderEntries(Folder());
  ASSERT_EQ(entries.size(), 2u);
  // "Gleaner.reg" is a prefix of the temporary name and so sorts before it, which puts the
  // temporary file at index 1. rfind from position 0 tests for a prefix.
  EXPECT_EQ(entries[1].rfind("Gleaner.reg.tmp-", 0), 0u);
}

TEST_F(StoreTest, SeesWhatAnotherWriterStored) {
  // Opened before the file exists, so everything it finds later must come from looking at the file
  // again.
  FileRegistryStore other(Path());
  ASSERT_TRUE(Store().CreateKey(kKey));
  ASSERT_TRUE(Store().WriteValue(kKey, "mine", RegValue::Dword(1)));
  ASSERT_TRUE(other.WriteValue(kKey, "theirs", RegValue::Dword(2)));
  EXPECT_EQ(Store().ReadValue(kKey, "theirs"), RegValue::Dword(2));
  // Saving must start from the file's present content. Writing out only what this store had loaded
  // earlier would drop "theirs".
  ASSERT_TRUE(Store().WriteValue(kKey, "mine", RegValue::Dword(3)));
  EXPECT_EQ(other.ReadValue(kKey, "theirs"), RegValue::Dword(2));
  EXPECT_EQ(other.ReadValue(kKey, "mine"), RegValue::Dword(3));
  ::unlink(Path().c_str());
  // A file that has disappeared reads as an empty store; the values last seen must not live on in
  // memory.
  EXPECT_FALSE(Store().KeyExists(kKey));
}

// Run by root with another user's configuration folder, a link there must
// not get any file renamed or replaced: the link itself is set aside or
// replaced, and what it points to stays as it was.
TEST_F(StoreTest, ALinkInPlaceOfTheStoreIsNeverFollowedForRenamingOrReplacing) {
  const std::string valid = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"old\"=dword:00000007\n";
  struct Case {
    const char* what;
    std::string target;  // content of the file the link points to
    bool parses;
  } cases[] = {
      {"a store that parses", valid, true},
      {"a file that does not parse (a secret)", "root:$6$hash:19000:0:99999:7:::\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that one case does not meet the .bad file or the replaced link of
    // another.
    TempDir dir;
    const std::string folder = dir / "Tidewell", path = folder + "/Gleaner.reg", real = dir / "elsewhere/file";
    WriteFile(real, c.target);
    ::mkdir(folder.c_str(), 0700);
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
    {
      // The block closes the store before the files are looked at.
      FileRegistryStore store(path);
      ASSERT_TRUE(store.CreateKey(kKey));
      ASSERT_TRUE(store.WriteValue(kKey, "v", RegValue::Dword(9)));
      // A store that parsed keeps its values in the file that replaces the link.
      EXPECT_EQ(store.ReadValue("\\Software", "old").has_value(), c.parses);
    }
    EXPECT_EQ(ReadWholeFile(real), c.target);
    struct stat st {};
    // lstat describes the entry itself. stat would follow a link still in place and report the
    // regular file behind it.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(ReadWholeFile(path).find("\"v\"=dword:00000009"), std::string::npos);
    const bool setAside = ::lstat((path + ".bad").c_str(), &st) == 0;
    EXPECT_EQ(setAside, !c.parses);
    // What was set aside must be the link, renamed, and not a copy of the content it points to.
    if (setAside) EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// Two processes, each confirming its own values while the other saves: the
// store ends with all of them.
TEST_F(StoreTest, TwoProcessesSavingAtOnceKeepEachOthersValues) {
  // The key must exist before the fork, since the children only write values and a write without
  // its key is refused.
  ASSERT_TRUE(Store().CreateKey(kKey));
  constexpr int kValues = 150;
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = ::fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      // Each child opens a store of its own, so the file is all that the two share.
      FileRegistryStore mine(Path());
      // A failed gtest check in a child would not reach the parent, so failures are counted and
      // passed on through the exit status.
      int failed = 0;
      for (int i = 0; i < kValues; ++i)
        if (!mine.WriteValue(kKey, std::string(1, static_cast<char>('a' + p)) + std::to_string(i),
                             RegValue::Dword(static_cast<uint32_t>(i))))
          ++failed;
      ::_exit(failed == 0 ? 0 : 1);
    }
  }
  // Both children must have ended before the file is judged.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileRegistryStore& store = Restart();
  int missing = 0;
  // The children wrote a0 to a149 and b0 to b149. No name is shared, so all 300 must be there, and
  // a missing one means that one save overwrote the other's.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kValues; ++i)
      if (!store.ReadValue(kKey, std::string(1, static_cast<char>('a' + p)) + std::to_string(i))) ++missing;
  EXPECT_EQ(missing, 0);
}

TEST(StoreLocation, FollowsTheConfigurationFolder) {
  {
    // The slash at the end of the variable must not be doubled in the path.
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg/home/");
    EXPECT_EQ(DefaultUserStorePath(), "/cfg/home/Tidewell/Gleaner.reg");
  }
  test::ScopedEnv home("HOME", "/home/u");
  {
    // A relative folder counts as not set, so the path falls back to .config under HOME.
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(DefaultUserStorePath(), "/home/u/.config/Tidewell/Gleaner.reg");
  }
}

// Applied as an import would: a name met again (letter case aside) keeps its
// first spelling and place, a value removed and written again goes last, keys
// come out sorted whatever order they came in, a removed key can come back.
TEST(RegText, ParsesAsAnImportInAnyOrder) {
  RegKeyNode root;
  ASSERT_TRUE(ParseRegText("Windows Registry Editor Version 5.00\n"
                           "[HKEY_CURRENT_USER\\K\\zeta]\n"
                           "[HKEY_CURRENT_USER\\K\\Beta]\n\"One\"=dword:00000001\n\"two\"=dword:00000002\n"
                           "\"three\"=dword:00000003\n"
                           "[HKEY_CURRENT_USER\\k\\beta]\n\"ONE\"=dword:0000000b\n\"Two\"=-\n\"TWO\"=dword:00000016\n"
                           "[HKEY_CURRENT_USER\\K\\alpha\\x]\n"
                           "[-HKEY_CURRENT_USER\\K\\Alpha]\n"
                           "[HKEY_CURRENT_USER\\K\\ALPHA]\n\"back\"=dword:00000004\n",
                           root));
  // root stands for HKEY_CURRENT_USER itself, so K is its direct child and is found as "k". The
  // pointer leads into root's own tree.
  RegKeyNode* k = root.FindChild("k");
  ASSERT_TRUE(k);
  std::vector<std::string> keys;
  for (const auto& c : k->subkeys) keys.push_back(c.name);
  // alpha was removed and made again, so it takes the new spelling ALPHA. Beta was only met again
  // as beta and keeps its first one.
  EXPECT_EQ(keys, (std::vector<std::string>{"ALPHA", "Beta", "zeta"}));
  // x went away with the removed alpha and does not return with ALPHA.
  EXPECT_TRUE(k->subkeys[0].subkeys.empty());
  std::vector<std::pair<std::string, uint32_t>> values;
  for (const auto& [n, v] : k->subkeys[1].values) values.emplace_back(n, v.dword);
  // "ONE" sets One to 0x0b = 11 in its old place. "Two"=- removes two, so TWO with 0x16 = 22 is a
  // new value and goes after three.
  EXPECT_EQ(values, (std::vector<std::pair<std::string, uint32_t>>{{"One", 11}, {"three", 3}, {"TWO", 22}}));
}

TEST(RegText, LosslessUtf16) {
  // Besides plain text these are a two-byte character, one that needs a surrogate pair in UTF-16,
  // stray and cut-off bytes, and a lone surrogate written as three bytes. The last two are not
  // valid UTF-8, and a usual converter would lose them to a replacement character.
  const std::string samples[] = {"plain", "caf\xc3\xa9", "\xf0\x9f\x92\xbe", "bad \xff\xfe \xc3", "\xed\xa0\x80"};
  for (const std::string& s : samples) EXPECT_EQ(Utf16ToUtf8Lossless(Utf8ToUtf16Lossless(s)), s);
}

}  // namespace
}  // namespace gleaner
