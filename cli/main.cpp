// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel-cli: the station's signal chain on the command line.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "image_io/system_files.h"
#include "image_io/library_messages.h"
#include "image_io/standard_streams.h"
#include "nimbrel_version.h"
#ifdef NIMBREL_CLI_LIVE
#include "platform/bounded_stop.h"
#endif

namespace nimbrel::cli {
namespace {

const Command Commands[] = {
    {"encode", "make a transmission (WAV) from a picture or the test ramp", EncodeHelp, RunEncode},
    {"decode", "receive a recording and write the pictures as PNG files", DecodeHelp, RunDecode},
#ifdef NIMBREL_CLI_LIVE
    {"transmit", "send a picture or the test ramp on the sound card, keying PTT", TransmitHelp,
     RunTransmit},
    {"receive", "receive from the sound card and write the pictures as PNG files", ReceiveHelp,
     RunReceive},
    {"devices", "list the sound devices and serial ports that transmit and receive can use",
     DevicesHelp, RunDevices},
#endif
};

void PrintHelp(std::FILE* to) {
    std::fprintf(to,
                 "usage: nimbrel-cli COMMAND [OPTIONS]\n"
                 "       nimbrel-cli --help | --version\n"
                 "\n"
                 "AFSK NBTV 60-line pictures: 1200 Hz sync, 1500-2280 Hz picture tones, 8-bit\n"
                 "samples at 11025 Hz.\n"
                 "\n"
                 "commands:\n");
    for (const Command& c : Commands)
        std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(to,
                 "\n'nimbrel-cli COMMAND --help' tells more about each.\n"
                 "\n"
                 "exit status: 0 success; 1 the command line is right but the work failed (a file\n"
                 "that cannot be read or written, a sound device or PTT port that fails); 2 the\n"
                 "command line is wrong (an unknown option, a missing argument, an option's value\n"
                 "out of range or not understood); 130 decode stopped by Ctrl-C.\n");
}

}  // namespace
}  // namespace nimbrel::cli

// The standard streams are looked at before anything else runs, the libraries' own start-up
// included (which opens files of its own): an entry of the program's pre-initialisation array
// runs before every shared library's initialisers.
extern "C" void NimbrelNoteStandardStreams(int, char**, char**) {
    nimbrel::cli::NoteClosedStandardStreams();
}
__attribute__((section(".preinit_array"), used)) static void (*const noteStandardStreams)(
    int, char**, char**) = NimbrelNoteStandardStreams;

int main(int argc, char** argv) {
    using namespace nimbrel::cli;
    FilterLibraryMessages();
    // Qt's image plugins (JPEG and others) are found through the application object.
    QCoreApplication app(argc, argv);
    // Samples and pictures pass standard input and output byte for byte.
    BinaryStandardStreams();
    if (argc < 2) {
        PrintHelp(stderr);
        return ExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("nimbrel-cli %s\n", NIMBREL_VERSION_STRING);
        return 0;
    }
    for (const Command& c : Commands) {
        if (name != c.name)
            continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                std::fputs(c.help, stdout);
                return 0;
            }
        }
        const int code = c.run(args);
#ifdef NIMBREL_CLI_LIVE
        // A sound device whose stop hung (a sound server that no longer answers) is not waited
        // for by the end of the process either.
        if (nimbrel::DeviceStopsPending() > 0) {
            std::fflush(nullptr);
            std::_Exit(code);
        }
#endif
        return code;
    }
    std::fprintf(stderr, "nimbrel-cli: unknown command '%s'\n\n", name.c_str());
    PrintHelp(stderr);
    return ExitUsage;
}
