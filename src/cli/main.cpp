#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "cli/dpCliCommands.h"
#include "cli/dpPlayCommand.h"

namespace quellora {
namespace {

const TCliCommand Commands[] = {
    {"render", RunRender, "render to WAV (16/24-bit, float, RF64), FLAC, Ogg Vorbis or Opus"},
    {"convert", RunConvert, "convert a document of either form to the XML form"},
    {"info", RunInfo, "print a summary of a document"},
    {"play", RunPlay, "play a document through the default audio output"},
    {"devices", RunDevices, "list the audio output devices"},
};

// What was printed must have arrived: a summary lost on a full disk or a
// closed pipe is a failure, not a success. Output longer than the buffer
// fails while the command prints it; the reason is the one of that write.
int CheckStandardOutput(int Code) {
  const int Earlier = std::ferror(stdout) || !std::cout.good() ? errno : 0;
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good())
    return Code;
  const int Error = errno != 0 ? errno : Earlier;
  std::cerr << "quellora-cli: standard output: "
            << (Error != 0 ? std::strerror(Error) : "write error") << '\n';
  return Code == ExitSuccess ? ExitFailure : Code;
}

} // namespace
} // namespace quellora

int main(int argc, char** argv) {
  using namespace quellora;
  try {
    return CheckStandardOutput(
        DispatchCommand(TCliArgs(argv + 1, argv + argc), Commands, std::cout, std::cerr));
  } catch (const std::exception& E) {
    std::cerr << "quellora-cli: " << E.what() << '\n';
    return ExitFailure;
  }
}
