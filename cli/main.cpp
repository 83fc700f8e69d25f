// gleaner-cli: the command-line front end over the recovery engine.
#include <unistd.h>

#include <clocale>
#include <iostream>

#include "cli/cli_options.h"
#include "cli/language_choice.h"
#include "cli/run_checks.h"
#include "cli/session.h"
#include "i18n/env_language.h"
#include "i18n/translate.h"
#include "settings/file_registry_store.h"
#include "settings/stored_language.h"
#include "util/utils.h"

int main(int argc, char** argv) {
  using namespace gleaner;
  // Takes the locale from the environment; without this call the program would stay in the "C"
  // locale.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::CliOptions options;
  std::string error;
  // Whether standard input is a terminal is passed in because the default of --on-exists depends
  // on it. Help, version and usage errors end here, before the stored language is looked up.
  switch (cli::ParseCommandLine(args, isatty(STDIN_FILENO), &options, &error)) {
    case cli::ParseOutcome::Help:
      std::cout << cli::UsageText();
      return 0;
    case cli::ParseOutcome::Version:
      ReadVersionInfo();
      std::cout << "gleaner-cli " << VersionInfo.FileVersion << "\n";
      return 0;
    case cli::ParseOutcome::Error:
      std::cerr << "gleaner-cli: " << error << "\nTry 'gleaner-cli --help'.\n";
      return cli::kExitUsage;
    case cli::ParseOutcome::Run:
      break;
  }
  ReadVersionInfo();
  // --language, else the window's stored choice, else the environment's.
  const cli::LanguageChoice language = cli::ChooseLanguage(
      options.language, ReadStoredLanguage(DefaultUserStorePath()), EnvironmentLanguageCode(), DataFolder());
  // An empty file name means the built-in English, and nothing is opened. A file that cannot be
  // opened ends the program only when --language named it; with a choice from the settings or the
  // environment the run goes on.
  if (!language.file.empty() && !OpenLanguageFile(language.file) && language.source == "option") {
    std::cerr << "gleaner-cli: language file \"" << options.language << "\" not found in " << DataFolder() << "\n";
    return cli::kExitUsage;
  }
  return cli::RunSession(options);
}
