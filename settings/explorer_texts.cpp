// The texts of the file-manager entries: each file manager's format, its
// quoting of the program path and the picked names, the check that the
// program is still there.
#include <dirent.h>

#include <algorithm>

#include "i18n/language_file.h"
#include "settings/explorer_integration.h"

namespace gleaner {

namespace {

constexpr const char* kFallbackCaption = "Copy with Gleaner";

// Exec quoting of Nemo and Thunar, which split their command line like a
// shell without running one: single quotes keep everything but a single quote.
std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

std::string XmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// "Name[de]=..." lines of the captions in other languages.
std::string LocalizedNames(const LocalizedCaptions& captions) {
  std::string out;
  for (const auto& [code, caption] : captions) out += "Name[" + code + "]=" + EscapeDesktopValue(caption) + "\n";
  return out;
}

std::string Marker() { return std::string(kGeneratedMarker) + "\n"; }

}  // namespace

LocalizedCaptions CaptionsOfLanguageFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".lng") == 0 || name.compare(name.size() - 4, 4, ".LNG") == 0))
        names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  LocalizedCaptions out;
  for (const std::string& name : names) {
    const auto file = LanguageFile::Load(folder + "/" + name);
    if (!file) continue;
    const auto code = file->Lookup("Misc", "strLanguageCode");
    const auto caption = file->Lookup("Misc", "strexplorer");
    if (!code || !caption || code->empty() || caption->empty()) continue;
    // A locale name: letters, digits and "_" only, so the key stays one key.
    if (!std::all_of(code->begin(), code->end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
      continue;
    if (std::none_of(out.begin(), out.end(), [&](const auto& p) { return p.first == *code; }))
      out.emplace_back(std::string(*code), std::string(*caption));
  }
  return out;
}

std::string QuoteExecArgument(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string EscapeDesktopValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // A leading blank would be trimmed by the reader.
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopEntryText(const std::string& programPath, const std::string& caption,
                             const LocalizedCaptions& captions) {
  // Hidden from the menu (the installed entry is the menu's), offered in
  // the file managers' "Open With" for folders and files.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=" + EscapeDesktopValue(caption) + "\n" + LocalizedNames(captions) +
         "Comment=Gleaner 2\n"
         "Exec=" + EscapeDesktopValue(QuoteExecArgument(programPath) + " %F") + "\n"
         "TryExec=" + EscapeDesktopValue(programPath) + "\n"
         "Icon=" + std::string(kApplicationId) + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=inode/directory;application/octet-stream;text/plain;\n"
         "Categories=Utility;FileTools;\n" +
         Marker();
}

std::string ServiceMenuText(const std::string& programPath, const std::string& caption,
                            const LocalizedCaptions& captions) {
  std::string exec = EscapeDesktopValue(QuoteExecArgument(programPath) + " %F");
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "MimeType=all/all;\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "X-KDE-Priority=TopLevel\n"
         "TryExec=" + EscapeDesktopValue(programPath) + "\n"
         "Actions=copyWithGleaner;\n" +
         Marker() +
         "\n"
         "[Desktop Action copyWithGleaner]\n"
         "Name=" + EscapeDesktopValue(caption) + "\n" + LocalizedNames(captions) +
         "Icon=" + std::string(kApplicationId) + "\n"
         "Exec=" + exec + "\n";
}

std::string NemoActionText(const std::string& programPath, const std::string& caption,
                           const LocalizedCaptions& captions) {
  // Nemo puts each picked path between double quotes (Quote=double) with its
  // quotes escaped, and splits the line like a shell without starting one.
  // It offers the action only while the program of Dependencies is there.
  std::string exec = EscapeDesktopValue(ShellQuote(programPath) + " %F");
  std::string name = EscapeDesktopValue(caption);
  return "[Nemo Action]\n"
         "Active=true\n"
         "Name=" + name + "\n" + LocalizedNames(captions) +
         "Comment=" + name + "\n"
         "Icon-Name=" + std::string(kApplicationId) + "\n"
         "Exec=" + exec + "\n"
         "Selection=notnone\n"
         "Extensions=any;\n"
         "Quote=double\n"
         "Dependencies=" + EscapeDesktopValue(programPath) + ";\n" +
         Marker();
}

std::string FileManagerActionText(const std::string& programPath, const std::string& caption,
                                  const LocalizedCaptions& captions) {
  return "[Desktop Entry]\n"
         "Type=Action\n"
         "Name=" + EscapeDesktopValue(caption) + "\n" + LocalizedNames(captions) +
         "Icon=" + std::string(kApplicationId) + "\n"
         "TryExec=" + EscapeDesktopValue(programPath) + "\n"
         "Profiles=gleaner_copy;\n" +
         Marker() +
         "\n"
         "[X-Action-Profile gleaner_copy]\n"
         "Exec=" + EscapeDesktopValue(QuoteExecArgument(programPath) + " %F") + "\n"
         "MimeTypes=all/all;\n"
         "SelectionCount=>0\n";
}

std::string NautilusScriptText(const std::string& programPath, std::string_view listVariable) {
  // The list comes one path per line; a name that itself holds a line break
  // would split, so when the count differs from the arguments the script
  // falls back to those (names in the current folder).
  const std::string list = "$" + std::string(listVariable);
  return "#!/bin/sh\n"
         "# " + Marker() +
         "# Hands the items picked in the file manager to the program, one argument each.\n"
         "prog=" + ShellQuote(programPath) + "\n"
         "if [ ! -x \"$prog\" ]; then\n"
         "  # The program is gone (uninstalled): this entry goes too, and says so.\n"
         "  rm -f -- \"$0\"\n"
         "  msg=\"Gleaner is no longer installed ($prog): this menu entry has been removed.\"\n"
         "  if command -v notify-send >/dev/null 2>&1; then notify-send \"Gleaner\" \"$msg\"; fi\n"
         "  echo \"$msg\" >&2\n"
         "  exit 127\n"
         "fi\n"
         "if [ -n \"${" + std::string(listVariable) + "-}\" ]; then\n"
         "  n=0\n"
         "  while IFS= read -r item; do\n"
         "    if [ -n \"$item\" ]; then n=$((n + 1)); fi\n"
         "  done <<GLEANER_END_OF_LIST\n" +
         list + "\n"
         "GLEANER_END_OF_LIST\n"
         "  if [ \"$n\" -eq \"$#\" ] || [ \"$#\" -eq 0 ]; then\n"
         "    set --\n"
         "    while IFS= read -r item; do\n"
         "      if [ -n \"$item\" ]; then set -- \"$@\" \"$item\"; fi\n"
         "    done <<GLEANER_END_OF_LIST\n" +
         list + "\n"
         "GLEANER_END_OF_LIST\n"
         "    exec \"$prog\" \"$@\"\n"
         "  fi\n"
         "fi\n"
         "for item do\n"
         "  shift\n"
         "  case $item in\n"
         "    /*) ;;\n"
         "    *) item=\"$PWD/$item\" ;;\n"
         "  esac\n"
         "  set -- \"$@\" \"$item\"\n"
         "done\n"
         "exec \"$prog\" \"$@\"\n";
}

std::string ThunarActionXml(const std::string& programPath, const std::string& caption) {
  // Thunar puts each picked path, quoted for a shell, in place of %F and
  // splits the line like a shell without starting one.
  return "<action>\n"
         "\t<icon>" + std::string(kApplicationId) + "</icon>\n"
         "\t<name>" + XmlEscape(caption) + "</name>\n"
         "\t<submenu></submenu>\n"
         "\t<unique-id>" + std::string(kThunarActionId) + "</unique-id>\n"
         "\t<command>" + XmlEscape(ShellQuote(programPath) + " %F") + "</command>\n"
         "\t<description>Gleaner 2</description>\n"
         "\t<range>*</range>\n"
         "\t<patterns>*</patterns>\n"
         "\t<startup-notify/>\n"
         "\t<directories/>\n"
         "\t<audio-files/>\n"
         "\t<image-files/>\n"
         "\t<other-files/>\n"
         "\t<text-files/>\n"
         "\t<video-files/>\n"
         "</action>\n";
}

bool EditThunarActions(std::string& text, const std::string& action) {
  const std::string id = "<unique-id>" + std::string(kThunarActionId) + "</unique-id>";
  // Ours, wherever an earlier version or Thunar itself (it rewrites the file
  // when the user edits an action) left it.
  for (std::size_t at; (at = text.find(id)) != std::string::npos;) {
    const std::size_t open = text.rfind("<action>", at);
    const std::size_t close = text.find("</action>", at);
    if (open == std::string::npos || close == std::string::npos) return false;
    std::size_t end = close + std::string("</action>").size();
    if (end < text.size() && text[end] == '\n') ++end;
    text.erase(open, end - open);
  }
  if (action.empty()) return true;
  const std::size_t list = text.rfind("</actions>");
  if (list == std::string::npos) return false;
  text.insert(list, action);
  return true;
}

std::string NautilusScriptName(const std::string& caption) {
  std::string name;
  for (char c : caption) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/') name += '-';
    else if (u < 0x20 || u == 0x7F) name += ' ';
    else name += c;
  }
  if (name.size() > 200) {
    name.resize(200);
    // Do not cut a UTF-8 sequence in half.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  if (name.find_first_not_of(" .") == std::string::npos) name = kFallbackCaption;
  return name;
}

}  // namespace gleaner
