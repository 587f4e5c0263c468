// tarbek-run: the batch runner. Runs a command file through the engine, writing the output
// window's stream to standard output.
#include <cstdio>
#include <cstring>
#include <string>

#ifndef TBK_VERSION
#define TBK_VERSION "0.0.0"
#endif

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Tarbek %s batch runner\n"
               "Usage: tarbek-run FILE.tbk [--output F] [--trace F] [--cells N] [--yes|--no]\n"
               "       tarbek-run --version\n",
               TBK_VERSION);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Tarbek %s\n", TBK_VERSION);
    return 0;
  }
  PrintUsage(argc < 2 ? stdout : stderr);
  return argc < 2 ? 0 : 2;
}
