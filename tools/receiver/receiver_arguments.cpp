#include "tools/receiver/receiver_arguments.h"

#include <cstdlib>

#include "tools/receiver/container_writer.h"

const char kReceiverUsageText[] =
    "usage: quorven-receiver HOST[:PORT] [options]\n"
    "       quorven-receiver --browse             list the PCs announced on the network\n"
    "       quorven-receiver --browse [NAME] [options]   connect to the PC announced as NAME\n"
    "                                             (the first one found without NAME)\n"
    "  HOST may be a name, an IPv4 address, [IPv6] or [IPv6]:PORT; the port is 52790 by default\n"
    "  --seconds N         stop after N seconds (exit 1 if the link ends sooner)\n"
    "  --record FILE       the take as a phone records it: picture and sound at their times,\n"
    "                      in one .mkv (Matroska) or .mov (QuickTime) file that players play\n"
    "  --video FILE        write the video as an Annex B .h264 file (no times: for tests)\n"
    "  --audio FILE        write the sound as a 48 kHz float stereo WAV file\n"
    "  --timestamps FILE   one line per VideoConfig, VideoFrame and AudioBlock: the PC's stamp,\n"
    "                      keyframe or frame count, the arrival in the same clock, the size\n"
    "  --rate MBIT:S,...   read only at MBIT Mbit/s for S seconds, then the next rate; the last\n"
    "                      lasts to the end (a slow link's stand-in; with a 32 KiB receive buffer)\n"
    "  --receive-buffer N  the socket's receive buffer, in bytes\n"
    "  --display N         ask for display N after connecting\n"
    "  --keyframe-every S  ask for a keyframe every S seconds\n"
    "  --help              print this and end\n"
    "On a terminal, type keyframe, display N, ping or quit; Ctrl+C ends the run as quit does.\n"
    "Exit: 0 done, 1 link lost, 2 could not connect, 3 the stream broke a rule, 4 nothing\n"
    "came (no picture and no sound), 5 an output file could not be written, 64 usage.\n";

namespace {

bool ReadNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0 && value < 1e12;
}

bool IsOption(const std::string& word) { return word.rfind("--", 0) == 0 || word == "-h"; }

}  // namespace

bool ParseReceiverArguments(int argc, const char* const* argv, ReceiverArguments& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      args.help = true;
      return true;
    }
    if (option == "--browse") {
      args.browse = true;
      if (i + 1 < argc && !IsOption(argv[i + 1])) {
        args.browseName = argv[++i];
        args.runOptions = true;
      }
      continue;
    }
    if (!IsOption(option)) {
      if (!args.target.empty()) {
        error = "one HOST only: \"" + args.target + "\" and \"" + option + "\"";
        return false;
      }
      args.target = option;
      args.runOptions = true;
      continue;
    }
    std::string* file = option == "--video"        ? &args.video
                        : option == "--audio"      ? &args.audio
                        : option == "--timestamps" ? &args.timestamps
                        : option == "--record"     ? &args.record
                                                   : nullptr;
    double* number = option == "--seconds"          ? &args.run.seconds
                     : option == "--keyframe-every" ? &args.run.keyframeEvery
                                                    : nullptr;
    const bool display = option == "--display";
    const bool rate = option == "--rate";
    const bool buffer = option == "--receive-buffer";
    if (!file && !number && !display && !rate && !buffer) {
      error = "unknown option " + option;
      return false;
    }
    if (i + 1 >= argc) {
      error = option + (file ? " needs a file name" : rate ? " needs MBIT:SECONDS,..." : " needs a number");
      return false;
    }
    args.runOptions = true;
    const char* value = argv[++i];
    if (file) {
      *file = value;
      continue;
    }
    if (rate) {
      if (!args.rate.Parse(value)) {
        error = "--rate takes MBIT:SECONDS,... (for example 8:5,2:10), not \"" + std::string(value) + "\"";
        return false;
      }
      args.run.rate = &args.rate;
      // As a phone on Wi-Fi would: TCP's window, not our reading alone, holds the PC back.
      if (args.receiveBuffer == 0) args.receiveBuffer = kSlowLinkReceiveBuffer;
      continue;
    }
    double read = 0;
    if (buffer) {
      if (!ReadNumber(value, read) || read < 1 || read > 64 * 1024 * 1024) {
        error = "--receive-buffer takes a number of bytes from 1 to 67108864, not \"" + std::string(value) + "\"";
        return false;
      }
      args.receiveBuffer = static_cast<int>(read);
      continue;
    }
    if (!ReadNumber(value, read) || (display && read != static_cast<double>(static_cast<uint32_t>(read)))) {
      error =
          option + (display ? " takes a display number" : " takes a number of seconds") + ", not \"" + value + "\"";
      return false;
    }
    if (number) {
      *number = read;
    } else {
      args.run.display = static_cast<int64_t>(read);
    }
  }
  if (!args.record.empty() && ContainerForPath(args.record) == ContainerKind::kNone) {
    error = "--record writes .mkv (Matroska) or .mov (QuickTime), not \"" + args.record +
            "\" (MP4 has no place for the sound as the PC sends it, 32-bit float)";
    return false;
  }
  if (args.browse && !args.target.empty()) {
    error = "--browse finds the PC itself: give NAME after it, or HOST without it";
    return false;
  }
  if (!args.browse && args.target.empty()) {
    error = "no HOST given";
    return false;
  }
  return true;
}
