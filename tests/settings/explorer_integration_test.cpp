// The file-manager entries: written and removed under a scratch data folder,
// and their command lines run for real (parsed the way each file manager
// parses them) against a stand-in program that records its arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "settings/explorer_integration.h"
#include "test_support.h"
#include "tests/fakes/temp_dir.h"

namespace gleaner {
namespace {

using test::FileExists;
using test::ReadWholeFile;
using gleaner::testing::TempDir;
using test::WriteFile;

using Args = std::vector<std::string>;

const char kDesktop[] = "applications/com.tidewell.Gleaner.CopyWith.desktop";
// Earlier versions' entries: the second one under the installed entry's name.
const char kOldDesktop[] = "applications/gleaner-copy.desktop";
const char kShadowingDesktop[] = "applications/com.tidewell.Gleaner.desktop";
const char kService[] = "kio/servicemenus/gleaner-copy.desktop";
const char kNemo[] = "nemo/actions/gleaner-copy.nemo_action";
const char kAction[] = "file-manager/actions/gleaner-copy.desktop";
const char kCaption[] = "Copy with Gleaner...";

// Names that a careless quoting would split, unquote or run.
const Args kNastyNames = {
    "plain.txt",
    "with  two spaces.txt",
    "quote'single",
    "quote\"double",
    "$(touch PWNED)",
    "`touch PWNED`",
    "semi;colon & pipe | gt > lt <",
    "tab\there",
    "100%F done %%",
    "-starts-with-dash",
    "caf\xc3\xa9 \xe2\x82\xac",
    "star * question ? tilde ~ hash #",
};

// Value lines of a key file section: key -> value as written.
std::map<std::string, std::string> Section(const std::string& text, const std::string& group) {
  std::map<std::string, std::string> out;
  bool in = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + group + "]";
      continue;
    }
    auto eq = line.find('=');
    if (in && eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// String-value escapes of desktop entries and key files.
std::string UnescapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Exec line rules of desktop entries (freedesktop.org): arguments split at
// blanks, double quotes with \" \` \$ \\ escapes, "%%" for "%", %F expanded
// to one argument per file.
Args ExpandDesktopExec(const std::string& exec, const Args& files) {
  std::vector<std::pair<std::string, bool>> words;  // text, was quoted
  std::string cur;
  bool have = false, quoted = false, wasQuoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '\\') {
        EXPECT_TRUE(i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos)
            << "stray backslash in: " << exec;
        if (i + 1 < exec.size()) cur += exec[++i];
      } else if (c == '`' || c == '$') {
        ADD_FAILURE() << "unescaped " << c << " inside quotes in: " << exec;
        cur += c;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == ' ') {
      if (have) words.emplace_back(cur, wasQuoted);
      cur.clear();
      have = wasQuoted = false;
    } else if (c == '"') {
      quoted = have = wasQuoted = true;
    } else {
      EXPECT_EQ(std::string("\t\n'\\><~|&;$*?#()`").find(c), std::string::npos)
          << "reserved character outside quotes in: " << exec;
      cur += c;
      have = true;
    }
  }
  EXPECT_FALSE(quoted) << "unterminated quote in: " << exec;
  if (have) words.emplace_back(cur, wasQuoted);
  Args argv;
  for (const auto& [w, q] : words) {
    if (!q && w == "%F") {
      argv.insert(argv.end(), files.begin(), files.end());
      continue;
    }
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] == '%') {
        EXPECT_TRUE(i + 1 < w.size() && w[i + 1] == '%') << "stray field code in: " << exec;
        ++i;
      }
      out += w[i];
    }
    argv.push_back(out);
  }
  return argv;
}

Args SplitLikeGLib(const std::string& exec);

// The line splitting of GLib that Nemo uses after putting each path between
// double quotes (its quotes escaped) in place of %F. It never runs a shell.
Args ExpandNemoExec(std::string exec, const Args& files) {
  std::string list;
  for (const std::string& f : files) {
    if (!list.empty()) list += ' ';
    list += '"';
    for (char c : f) {
      if (c == '"') list += '\\';
      list += c;
    }
    list += '"';
  }
  auto at = exec.find("%F");
  EXPECT_NE(at, std::string::npos);
  exec.replace(at, 2, list);
  return SplitLikeGLib(exec);
}

// Thunar: each path quoted as g_shell_quote does (single quotes, a single
// quote as '\''), then the same splitting.
Args ExpandThunarCommand(std::string command, const Args& files) {
  std::string list;
  for (const std::string& f : files) {
    if (!list.empty()) list += ' ';
    list += '\'';
    for (char c : f) {
      if (c == '\'') list += "'\\''";
      else list += c;
    }
    list += '\'';
  }
  auto at = command.find("%F");
  EXPECT_NE(at, std::string::npos);
  command.replace(at, 2, list);
  return SplitLikeGLib(command);
}

// What g_shell_parse_argv makes of a line: blanks split, single quotes keep
// all, double quotes and backslashes as a shell has them; nothing is run.
Args SplitLikeGLib(const std::string& exec) {
  Args argv;
  std::string cur;
  bool have = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (have) argv.push_back(cur);
      cur.clear();
      have = false;
    } else if (c == '\'') {
      have = true;
      auto close = exec.find('\'', i + 1);
      EXPECT_NE(close, std::string::npos);
      cur += exec.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      have = true;
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size() && std::string("\"\\`$\n").find(exec[i + 1]) != std::string::npos)
          ++i;
        cur += exec[i];
      }
    } else if (c == '\\' && i + 1 < exec.size()) {
      have = true;
      cur += exec[++i];
    } else {
      have = true;
      cur += c;
    }
  }
  if (have) argv.push_back(cur);
  return argv;
}

struct RunResult {
  int status = -1;
  Args args;  // what the stand-in program received after its own name
};

// Runs argv (argv[0] the file to start) in folder cwd with extra variables.
RunResult RunCommand(const Args& argv, const std::string& cwd, const std::map<std::string, std::string>& env) {
  const std::string out = cwd + "/../args.out";
  ::unlink(out.c_str());
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("ARGS_OUT", out.c_str(), 1);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  RunResult r;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = status;
  std::string data = ReadWholeFile(out);
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\0', pos);
    r.args.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return r;
}

bool Executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

class ExplorerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_ / "data";
    picked_ = dir_ / "picked";
    ::mkdir(picked_.c_str(), 0700);
  }
  // The stand-in program at a path that needs every kind of quoting itself.
  std::string Program(bool withPercent) {
    std::string folder = dir_ / (withPercent ? "bin 'a' \"b\" $(x) \\c 100%" : "bin 'a' \"b\" $(x) \\c");
    ::mkdir(folder.c_str(), 0700);
    std::string prog = folder + "/gleaner stub";
    ::unlink(prog.c_str());
    EXPECT_EQ(::symlink(GLEANER_ARG_RECORDER, prog.c_str()), 0);
    return prog;
  }
  Args Picked(const Args& names) const {
    Args out;
    for (const std::string& n : names) out.push_back(picked_ + "/" + n);
    return out;
  }
  void ExpectNothingRan() const {
    EXPECT_FALSE(FileExists(picked_ + "/PWNED"));
    EXPECT_FALSE(FileExists(dir_ / "PWNED"));
  }

  TempDir dir_;
  std::string data_, picked_;
};

TEST_F(ExplorerIntegrationTest, EntriesAppearAndDisappear) {
  test::ScopedEnv xdg("XDG_DATA_HOME", data_);
  // The desktop entries of earlier versions go away: the one under its old
  // name, and the one under the installed entry's name that hid it.
  for (const char* old : {kOldDesktop, kShadowingDesktop})
    WriteFile(data_ + "/" + old, "[Desktop Entry]\nName=Gleaner 2\nX-Gleaner-Generated=true\n");
  ASSERT_TRUE(ApplyExplorerIntegration(true, DefaultDataHome(), "/usr/bin/gleaner", kCaption));
  EXPECT_FALSE(FileExists(data_ + "/" + kOldDesktop));
  EXPECT_FALSE(FileExists(data_ + "/" + kShadowingDesktop));
  for (const char* f : {kDesktop, kService, kNemo, kAction}) {
    EXPECT_TRUE(FileExists(data_ + "/" + f)) << f;
    EXPECT_NE(ReadWholeFile(data_ + "/" + f).find("Name=Copy with Gleaner...\n"), std::string::npos) << f;
  }
  // A name of its own, out of the menu (the installed entry is the menu's).
  const auto entry = Section(ReadWholeFile(data_ + "/" + kDesktop), "Desktop Entry");
  EXPECT_EQ(entry.at("Icon"), "com.tidewell.Gleaner");
  EXPECT_EQ(entry.at("NoDisplay"), "true");
  const std::string script = data_ + "/nautilus/scripts/Copy with Gleaner...";
  EXPECT_TRUE(Executable(script));
  EXPECT_TRUE(Executable(data_ + "/" + kService));

  // Someone else's script beside ours stays.
  WriteFile(data_ + "/nautilus/scripts/mine", "#!/bin/sh\necho mine\n");
  // A new caption replaces the script of the old one.
  ASSERT_TRUE(ApplyExplorerIntegration(true, data_, "/usr/bin/gleaner", "Mit Gleaner kopieren..."));
  EXPECT_FALSE(FileExists(script));
  EXPECT_TRUE(FileExists(data_ + "/nautilus/scripts/Mit Gleaner kopieren..."));
  EXPECT_EQ(Section(ReadWholeFile(data_ + "/" + kDesktop), "Desktop Entry")["Name"], "Mit Gleaner kopieren...");

  ASSERT_TRUE(ApplyExplorerIntegration(false, data_, "/usr/bin/gleaner", kCaption));
  for (const char* f : {kDesktop, kService, kNemo, kAction}) EXPECT_FALSE(FileExists(data_ + "/" + f)) << f;
  EXPECT_FALSE(FileExists(data_ + "/nautilus/scripts/Mit Gleaner kopieren..."));
  EXPECT_EQ(ReadWholeFile(data_ + "/nautilus/scripts/mine"), "#!/bin/sh\necho mine\n");
  // Removing twice is fine.
  EXPECT_TRUE(ApplyExplorerIntegration(false, data_, "/usr/bin/gleaner", kCaption));
}

TEST_F(ExplorerIntegrationTest, FilesOfOthersAreNeitherReplacedNorRemoved) {
  const std::string theirs = "[Desktop Entry]\nType=Application\nName=Theirs\nExec=theirs %F\n";
  WriteFile(data_ + "/" + kDesktop, theirs);
  EXPECT_FALSE(ApplyExplorerIntegration(true, data_, "/usr/bin/gleaner", kCaption));
  EXPECT_EQ(ReadWholeFile(data_ + "/" + kDesktop), theirs);
  EXPECT_TRUE(FileExists(data_ + "/" + kService));  // the others are still written
  ApplyExplorerIntegration(false, data_, "/usr/bin/gleaner", kCaption);
  EXPECT_EQ(ReadWholeFile(data_ + "/" + kDesktop), theirs);
  EXPECT_FALSE(FileExists(data_ + "/" + kService));
}

TEST_F(ExplorerIntegrationTest, DesktopEntryAndServiceMenuPassNamesIntact) {
  const std::string prog = Program(true);
  ASSERT_TRUE(ApplyExplorerIntegration(true, data_, prog, kCaption));
  const Args files = Picked(kNastyNames);
  struct Case {
    const char* file;
    const char* group;
  } cases[] = {
      {kDesktop, "Desktop Entry"},
      {kService, "Desktop Action copyWithGleaner"},
      {kAction, "X-Action-Profile gleaner_copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " [" + c.group + "]");
    const std::string exec = UnescapeValue(Section(ReadWholeFile(data_ + "/" + c.file), c.group)["Exec"]);
    Args argv = ExpandDesktopExec(exec, files);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], prog);
    RunResult r = RunCommand(argv, picked_, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.args, files);
  }
  ExpectNothingRan();
}

TEST_F(ExplorerIntegrationTest, NemoActionPassesNamesIntact) {
  const std::string prog = Program(false);
  ASSERT_TRUE(ApplyExplorerIntegration(true, data_, prog, kCaption));
  auto section = Section(ReadWholeFile(data_ + "/" + kNemo), "Nemo Action");
  EXPECT_EQ(section["Quote"], "double");
  EXPECT_EQ(section["Selection"], "notnone");
  const Args files = Picked(kNastyNames);
  Args argv = ExpandNemoExec(UnescapeValue(section["Exec"]), files);
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv[0], prog);
  RunResult r = RunCommand(argv, picked_, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.args, files);
  ExpectNothingRan();

  // Nemo has no escape for "%": with one in the program path no action is offered.
  ASSERT_TRUE(ApplyExplorerIntegration(true, data_, Program(true), kCaption));
  EXPECT_FALSE(FileExists(data_ + "/" + kNemo));
}

TEST_F(ExplorerIntegrationTest, NautilusScriptPassesNamesIntact) {
  const std::string prog = Program(true);
  ASSERT_TRUE(ApplyExplorerIntegration(true, data_, prog, kCaption));
  const std::string script = data_ + "/nautilus/scripts/Copy with Gleaner...";
  const Args files = Picked(kNastyNames);
  std::string list;
  for (const std::string& f : files) list += f + "\n";

  // As the file manager starts it: names in the current folder as arguments,
  // full paths one per line in the variable.
  RunResult r = RunCommand([&] {
    Args a{script};
    a.insert(a.end(), kNastyNames.begin(), kNastyNames.end());
    return a;
  }(), picked_, {{"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", list}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.args, files);
  ExpectNothingRan();

  // A name with a line break splits the list: the arguments are used instead.
  const Args odd = {"line\nbreak", "$(touch PWNED)"};
  const Args oddFiles = Picked(odd);
  r = RunCommand({script, odd[0], odd[1]}, picked_,
          {{"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", oddFiles[0] + "\n" + oddFiles[1] + "\n"}});
  EXPECT_EQ(r.args, oddFiles);

  // Started with only the variable set, or with nothing picked.
  r = RunCommand({script}, picked_, {{"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", files[2] + "\n" + files[4] + "\n"}});
  EXPECT_EQ(r.args, (Args{files[2], files[4]}));
  r = RunCommand({script}, picked_, {{"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", ""}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.args.empty());
  ExpectNothingRan();
}

// Thunar keeps every custom action in one list: ours goes in beside the
// user's and out again, theirs stay byte for byte; its command line passes
// every name intact.
TEST_F(ExplorerIntegrationTest, ThunarActionLivesBesideTheUsersOwn) {
  const std::string config = dir_ / "config";
  const std::string uca = config + "/Thunar/uca.xml";
  const std::string theirs =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Mine</name>\n"
      "\t<unique-id>1600000000-1</unique-id>\n\t<command>mine %f</command>\n</action>\n</actions>\n";
  WriteFile(uca, theirs);
  const std::string prog = Program(false);
  ASSERT_TRUE(ApplyExplorerIntegration(true, IntegrationHomes{data_, config}, prog, "Copy & <paste>"));
  ASSERT_TRUE(ApplyExplorerIntegration(true, IntegrationHomes{data_, config}, prog, "Copy & <paste>"));  // once
  std::string text = ReadWholeFile(uca);
  EXPECT_EQ(text.find(theirs.substr(0, theirs.size() - 11)), 0u) << text;  // theirs first, unchanged
  const auto at = text.find("<unique-id>gleaner-copy-with-gleaner</unique-id>");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find("<unique-id>gleaner-copy-with-gleaner</unique-id>", at + 1), std::string::npos);
  EXPECT_NE(text.find("<name>Copy &amp; &lt;paste&gt;</name>"), std::string::npos);
  // The command as Thunar reads it: XML unescaped, %F replaced, split.
  const auto open = text.find("<command>", at), close = text.find("</command>", at);
  std::string command = text.substr(open + 9, close - open - 9);
  for (auto [from, to] : {std::pair<std::string, std::string>{"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"},
                          {"&gt;", ">"}, {"&amp;", "&"}})
    for (std::size_t p; (p = command.find(from)) != std::string::npos;) command.replace(p, from.size(), to);
  const Args files = Picked(kNastyNames);
  Args argv = ExpandThunarCommand(command, files);
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv[0], prog);
  RunResult r = RunCommand(argv, picked_, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.args, files);
  ExpectNothingRan();

  ASSERT_TRUE(ApplyExplorerIntegration(false, IntegrationHomes{data_, config}, prog, kCaption));
  EXPECT_EQ(ReadWholeFile(uca), theirs);
  // A list that does not parse is not ours to mend.
  WriteFile(uca, "<actions><action>");
  EXPECT_FALSE(ApplyExplorerIntegration(true, IntegrationHomes{data_, config}, prog, kCaption));
  EXPECT_EQ(ReadWholeFile(uca), "<actions><action>");
}

TEST_F(ExplorerIntegrationTest, CajaScriptPassesNamesIntact) {
  const std::string config = dir_ / "config";
  const std::string prog = Program(true);
  ASSERT_TRUE(ApplyExplorerIntegration(true, IntegrationHomes{data_, config}, prog, kCaption));
  const std::string script = config + "/caja/scripts/Copy with Gleaner...";
  ASSERT_TRUE(Executable(script));
  const Args files = Picked(kNastyNames);
  std::string list;
  for (const std::string& f : files) list += f + "\n";
  RunResult r = RunCommand({script}, picked_, {{"CAJA_SCRIPT_SELECTED_FILE_PATHS", list}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.args, files);
  ExpectNothingRan();
  ASSERT_TRUE(ApplyExplorerIntegration(false, IntegrationHomes{data_, config}, prog, kCaption));
  EXPECT_FALSE(FileExists(script));
}

// Once the program is gone (the package removed) its entries go too: the
// file managers check TryExec or Dependencies; the scripts, which none
// checks, remove themselves and say why.
TEST_F(ExplorerIntegrationTest, EntriesOfARemovedProgramDisappear) {
  const std::string config = dir_ / "config";
  const std::string prog = Program(false);
  ASSERT_TRUE(ApplyExplorerIntegration(true, IntegrationHomes{data_, config}, prog, kCaption));
  EXPECT_EQ(UnescapeValue(Section(ReadWholeFile(data_ + "/" + kDesktop), "Desktop Entry")["TryExec"]), prog);
  EXPECT_EQ(UnescapeValue(Section(ReadWholeFile(data_ + "/" + kService), "Desktop Entry")["TryExec"]), prog);
  EXPECT_EQ(UnescapeValue(Section(ReadWholeFile(data_ + "/" + kAction), "Desktop Entry")["TryExec"]), prog);
  EXPECT_EQ(UnescapeValue(Section(ReadWholeFile(data_ + "/" + kNemo), "Nemo Action")["Dependencies"]), prog + ";");
  ASSERT_EQ(::unlink(prog.c_str()), 0);
  for (const std::string& script :
       {data_ + "/nautilus/scripts/Copy with Gleaner...", config + "/caja/scripts/Copy with Gleaner..."}) {
    SCOPED_TRACE(script);
    RunResult r = RunCommand({script, "a"}, picked_, {});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 127);
    EXPECT_FALSE(FileExists(script));
  }
}

// The entries carry the caption of every language file as Name[code], and
// the desktop entry passes the validator of the target system.
TEST_F(ExplorerIntegrationTest, NamesInEveryLanguageAndAValidDesktopEntry) {
  const std::string langs = dir_ / "langs";
  WriteFile(langs + "/Deutsch.lng", "[Misc]\nstrLanguageCode=de\nstrexplorer=Mit Gleaner kopieren...\n");
  WriteFile(langs + "/Russian.lng", "[Misc]\nstrLanguageCode=ru\nstrexplorer=\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x8f\n");
  WriteFile(langs + "/Broken.lng", "[Misc]\nstrLanguageCode=x]y\nstrexplorer=no\n");
  const LocalizedCaptions captions = CaptionsOfLanguageFiles(langs);
  EXPECT_EQ(captions, (LocalizedCaptions{{"de", "Mit Gleaner kopieren..."}, {"ru", "\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x8f"}}));
  ASSERT_TRUE(ApplyExplorerIntegration(true, IntegrationHomes{data_, {}}, "/opt/my apps/gleaner", kCaption, captions));
  EXPECT_EQ(Section(ReadWholeFile(data_ + "/" + kDesktop), "Desktop Entry")["Name[de]"], "Mit Gleaner kopieren...");
  EXPECT_EQ(Section(ReadWholeFile(data_ + "/" + kService), "Desktop Action copyWithGleaner")["Name[ru]"],
            "\xd0\x9a\xd0\xbe\xd0\xbf\xd0\xb8\xd1\x8f");
  EXPECT_EQ(Section(ReadWholeFile(data_ + "/" + kNemo), "Nemo Action")["Name[de]"], "Mit Gleaner kopieren...");
  if (::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) GTEST_SKIP() << "no desktop-file-validate";
  const std::string out = dir_ / "validate.out";
  const int status = ::system(("desktop-file-validate '" + data_ + "/" + kDesktop + "' >'" + out + "' 2>&1").c_str());
  EXPECT_EQ(status, 0) << ReadWholeFile(out);
  EXPECT_EQ(ReadWholeFile(out), "");
}

// Which program the entries start: an installed one wins over a build's binary.
TEST(ExplorerLauncher, InstalledProgramWinsOverTheBuildsBinary) {
  TempDir scratch;
  // Paths found on the search path come back resolved: build the tree on a resolved folder.
  const std::string base = std::filesystem::canonical(scratch.path()).string();
  auto at = [&](const std::string& path) { return base + "/" + path; };
  auto program = [&](const std::string& path) {
    const std::string full = at(path);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    WriteFile(full, "#!/bin/sh\n");
    ::chmod(full.c_str(), 0755);
    return full;
  };
  const std::string build = program("build/ui/gleaner");
  const std::string usr = program("usr/bin/gleaner");
  const std::string opt = program("opt/g/bin/gleaner");
  program("loose/bin/gleaner");  // a bin/ without share/gleaner
  std::filesystem::create_directories(at("usr/share/gleaner"));
  std::filesystem::create_directories(at("opt/g/share/gleaner"));
  std::filesystem::create_symlink(at("usr/bin"), at("linked"));

  struct Case { std::string running, path, expected; };
  const Case cases[] = {
      {build, "", build},                                     // nothing installed
      {build, at("loose/bin") + "::relative/bin", build},     // no installed layout
      {build, at("loose/bin") + ":" + at("usr/bin"), usr},    // an installed one on the path
      {build, at("linked"), usr},                             // found through a link
      {opt, at("usr/bin"), opt},                              // the installed program runs
      {usr, "", usr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LauncherPathFor(c.running, c.path), c.expected) << c.running << " | " << c.path;
}

TEST(ExplorerTexts, ExecQuotingAndCaptionFileNames) {
  struct Quote {
    std::string arg, expected;
  } quotes[] = {
      {"/usr/bin/gleaner", "/usr/bin/gleaner"},
      {"/opt/my apps/gleaner", "\"/opt/my apps/gleaner\""},
      {"/a$b`c\"d\\e", "\"/a\\$b\\`c\\\"d\\\\e\""},
      {"/100%/x", "/100%%/x"},
      {"", "\"\""},
  };
  for (const Quote& q : quotes) EXPECT_EQ(QuoteExecArgument(q.arg), q.expected) << q.arg;
  EXPECT_EQ(EscapeDesktopValue(" a\\b\nc"), "\\sa\\\\b\\nc");

  struct Name {
    std::string caption, expected;
  } names[] = {
      {"Copy with Gleaner...", "Copy with Gleaner..."},
      {"Copy/Paste", "Copy-Paste"},
      {"two\nlines", "two lines"},
      {"..", "Copy with Gleaner"},
      {"", "Copy with Gleaner"},
  };
  for (const Name& n : names) EXPECT_EQ(NautilusScriptName(n.caption), n.expected) << n.caption;
}

}  // namespace
}  // namespace gleaner
