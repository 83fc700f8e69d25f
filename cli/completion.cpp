/*
 * Builds the text of a bash script that completes gleaner-cli's command line. A fixed head and
 * tail enclose parts generated from OptionTable(), OptionValues() and CommandNames(): a case on
 * the previous word that completes option values, then the test for the first word, then the
 * options of each command, put in place of a marker in the tail. The head must come first, as it
 * sets the cur and prev that the rest reads.
 */
#include "cli/completion.h"

#include <map>
#include <vector>

#include "cli/cli_options.h"

namespace gleaner::cli {
namespace {

// Bash normally splits words at "=", so "--to=x" arrives as "--to", "=", "x": prev is "=" and the
// name is taken from two words back. The first branch serves shells where "=" does not split. The
// text ends inside _gleaner_cli, whose closing brace is in kTail.
constexpr const char* kHead = R"(# bash completion for gleaner-cli                              -*- shell-script -*-
# Made from the program's option table when it was built: commands first,
# then the options that apply to the command given; values of the options
# that take one from a fixed set, folders, files or language files.

_gleaner_cli_languages() {
  # Language files lie in <prefix>/share/gleaner beside the bin/ holding the program.
  local prog dir
  prog=$(command -v "$1" 2>/dev/null) || return
  [[ $prog == */* ]] || return
  prog=$(readlink -f "$prog" 2>/dev/null) || return
  dir=${prog%/*}/../share/gleaner
  local f
  for f in "$dir"/*.[lL][nN][gG]; do
    [[ -e $f ]] && printf '%s\n' "${f##*/}"
  done
}

_gleaner_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # "--name=value": complete the value part.
  if [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  elif [[ $cur == = ]]; then
    cur=""
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

)";

constexpr const char* kTail = R"(
  # After "--" every word is a name.
  local i
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
    fi
  done

  if [[ $cur == -* ]]; then
    local opts
    case ${COMP_WORDS[1]} in
@COMMANDS@      *) opts="--help --version" ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _gleaner_cli gleaner-cli
)";

std::string Join(const std::vector<std::string>& words, const char* sep) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : sep) + w;
  return out;
}

}  // namespace

std::string BashCompletionText() {
  // The value each option takes, grouped by what completes it.
  std::map<std::string, std::vector<std::string>> byKind;  // "dirs", "files", "languages", "none", "words:<set>"
  // The map iterates in key order; this keeps the kinds in the order the table first brings them
  // up.
  std::vector<std::string> order;
  for (const OptionSpec& o : OptionTable()) {
    if (o.value.empty()) continue;
    std::string kind = o.value == "DIR" ? "dirs" : o.value == "FILE" ? "files" : o.value == "LANGUAGE" ? "languages" : "none";
    for (const std::string& name : o.names) {
      const std::vector<std::string> values = OptionValues(name);
      // A fixed set of values wins over the kind. The set itself is the key, so options with the
      // same values share one case arm.
      const std::string k = values.empty() ? kind : "words:" + Join(values, " ");
      // Tested before the next line creates the key, so a kind enters order only once.
      if (!byKind.count(k)) order.push_back(k);
      byKind[k].push_back(name);
    }
  }
  std::string cases = "  case $prev in\n";
  for (const std::string& k : order) {
    cases += "    " + Join(byKind[k], " | ") + ")\n";
    if (k == "dirs") {
      cases += "      compopt -o filenames 2>/dev/null\n      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n";
    } else if (k == "files") {
      cases += "      compopt -o filenames 2>/dev/null\n      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    } else if (k == "languages") {
      cases += "      mapfile -t COMPREPLY < <(compgen -W \"$(_gleaner_cli_languages \"${COMP_WORDS[0]}\")\" -- \"$cur\")\n";
    } else if (k.rfind("words:", 0) == 0) {
      cases += "      mapfile -t COMPREPLY < <(compgen -W \"" + k.substr(6) + "\" -- \"$cur\")\n";
    }
    cases += "      return ;;\n";  // "none": a number, nothing to offer
  }
  cases += "  esac\n\n";
  cases += "  if ((COMP_CWORD == 1)); then\n    mapfile -t COMPREPLY < <(compgen -W \"" + Join(CommandNames(), " ") +
           " --help --version\" -- \"$cur\")\n    return\n  fi\n";

  std::string commands;
  // Position c must match bit c of CommandBit: net has to be at index 2, as kNet is 4. Only names
  // starting with "--" are offered, not the short forms.
  for (size_t c = 0; c < CommandNames().size(); ++c) {
    std::vector<std::string> names;
    for (const OptionSpec& o : OptionTable())
      if ((o.commands >> c) & 1u)
        for (const std::string& n : o.names)
          if (n.rfind("--", 0) == 0) names.push_back(n);
    commands += "      " + CommandNames()[c] + ") opts=\"" + Join(names, " ") + "\" ;;\n";
  }
  std::string tail = kTail;
  // 10 is the length of the marker. Without the marker in kTail, find would give npos and replace
  // would throw.
  tail.replace(tail.find("@COMMANDS@"), 10, commands);
  return kHead + cases + tail;
}

}  // namespace gleaner::cli
