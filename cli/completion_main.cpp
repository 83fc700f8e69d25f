// Build tool: writes the bash completion of gleaner-cli (made from its option
// table) to the file named by its argument.
#include <cstdio>
#include <fstream>

#include "cli/completion.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << gleaner::cli::BashCompletionText();
  out.close();
  return out ? 0 : 1;
}
