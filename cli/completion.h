#pragma once
// The bash completion of gleaner-cli, made from the parser's option table
// (cli_options.h) at build time: the commands, the options each command
// takes, and what each option's value is (a folder, a file, a language
// file, one of a set, a number). One table for --help and the completion.
#include <string>

namespace gleaner::cli {

std::string BashCompletionText();

}  // namespace gleaner::cli
