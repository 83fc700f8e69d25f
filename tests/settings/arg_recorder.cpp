// Stand-in for the program in the file-manager tests: writes each argument it
// was started with, NUL-terminated, to the file named by $ARGS_OUT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGS_OUT");
  if (!out) return 2;
  std::FILE* f = std::fopen(out, "wb");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
  return std::fclose(f) == 0 ? 0 : 4;
}
