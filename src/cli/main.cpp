#include <exception>
#include <iostream>

#include "cli/PlayCommand.h"
#include "cli/dpCliCommands.h"

namespace {

const TCliCommand Commands[] = {
    {"render", RunRender, "render a document to a .wav or .flac file"},
    {"convert", RunConvert, "convert a document of either form to the XML form"},
    {"info", RunInfo, "print a summary of a document"},
    {"play", RunPlay, "play a document through the default audio output"},
};

} // namespace

int main(int argc, char** argv) {
  try {
    return DispatchCommand(TCliArgs(argv + 1, argv + argc), Commands, std::cout, std::cerr);
  } catch (const std::exception& E) {
    std::cerr << "quellora-cli: " << E.what() << '\n';
    return ExitFailure;
  }
}
