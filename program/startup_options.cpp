#include "program/startup_options.h"

#include <cstdio>
#include <string_view>

namespace {

struct KnownOption {
  std::u16string_view name;
  bool takesValue;
};

// Every option the program reads (program/options_table.md documents them).
constexpr KnownOption kKnownOptions[] = {
    {u"--allow-second", false}, {u"--log", true},        {u"--console", false},      {u"--test-pattern", false},
    {u"--test-take", true},     {u"--encoder", true},    {u"--loopback-port", true}, {u"--advertise", false},
    {u"--name", true},          {u"--quit-after", true}, {u"--stats", false},        {u"--help", false},
    {u"--version", false},
};

const KnownOption* FindKnown(std::u16string_view element) {
  for (const KnownOption& o : kKnownOptions) {
    if (o.name == element) return &o;
  }
  return nullptr;
}

std::string Quoted(const WideString& text) { return "\"" + ToUtf8(text) + "\""; }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Elements that nothing reads, options that stand last without their value, values that are
// options themselves, and value options given twice. The lookups stay as they are: an
// element counts as an option wherever it stands, and a value is the element after the
// first occurrence of its option.
void NoteUnusedElements(const ArgumentList& arguments, std::vector<std::string>& notes) {
  const std::vector<WideString>& e = arguments.Elements();
  std::vector<bool> used(e.size(), false);
  if (!used.empty()) used[0] = true;  // the program's path
  for (size_t i = 1; i < e.size(); ++i) {
    if (FindKnown(e[i])) used[i] = true;
  }
  for (const KnownOption& o : kKnownOptions) {
    if (!o.takesValue) continue;
    bool first = true;
    for (size_t i = 1; i < e.size(); ++i) {
      if (e[i] != o.name) continue;
      if (i + 1 >= e.size()) {
        if (first) notes.push_back("options: " + ToUtf8(WideString(o.name)) + " needs a value after it; ignored");
        break;
      }
      if (first) {
        used[i + 1] = true;
        if (FindKnown(e[i + 1])) {
          notes.push_back("options: " + ToUtf8(WideString(o.name)) + " takes " + Quoted(e[i + 1]) + " as its value");
        }
      } else if (e[i + 1] != *arguments.Value(o.name)) {
        used[i + 1] = true;  // said here
        notes.push_back("options: " + ToUtf8(WideString(o.name)) + " is given more than once; the first value, " +
                        Quoted(*arguments.Value(o.name)) + ", counts");
      }
      first = false;
    }
  }
  for (size_t i = 1; i < e.size(); ++i) {
    if (used[i]) continue;
    const bool looksLikeOption = !e[i].empty() && e[i][0] == u'-';
    notes.push_back("options: " + Quoted(e[i]) +
                    (looksLikeOption ? " is not an option of this program; ignored (--help lists them)"
                                     : " is not an option; ignored"));
  }
}

// Seconds: no number reads as 0, a number followed by other text as that number.
double ReadNotedSeconds(const char* option, const WideString& value, const char* whenZero,
                        std::vector<std::string>& notes) {
  const double seconds = ReadSeconds(value);
  const NumberFit fit = FitOfNumber(value, true);
  if (fit == NumberFit::kNone) {
    notes.push_back(std::string("options: ") + option + " " + Quoted(value) +
                    " is not a number of seconds; read as 0, " + whenZero);
  } else if (fit == NumberFit::kStart) {
    notes.push_back(std::string("options: ") + option + " " + Quoted(value) + " is read as " + Number(seconds) +
                    " seconds");
  }
  return seconds;
}

}  // namespace

StartupOptions ReadStartupOptions(const ArgumentList& arguments) {
  StartupOptions o;
  NoteUnusedElements(arguments, o.notes);
  o.testPattern = arguments.Has(u"--test-pattern");
  if (const WideString* v = arguments.Value(u"--test-take")) {
    o.testTakeSeconds = ReadNotedSeconds("--test-take", *v, "a take of no length", o.notes);
    if (o.testTakeSeconds < 0.0)
      o.notes.push_back("options: --test-take " + Quoted(*v) + " is negative; no test take");
  }
  if (const WideString* v = arguments.Value(u"--encoder")) {
    o.allowHardwareEncoder = *v != u"sw";
    if (o.allowHardwareEncoder) {
      o.notes.push_back("options: --encoder " + Quoted(*v) + " is not \"sw\"; hardware encoders may be used");
    }
  }
  if (const WideString* v = arguments.Value(u"--loopback-port")) {
    o.loopbackOnly = true;
    const int32_t port = ReadPort(*v);
    const NumberFit fit = FitOfNumber(*v, false);
    // A value that is no port gets one of the system's choice, as no number always did;
    // the link then says which port it listens on.
    o.port = port == kNoPort ? 0 : static_cast<uint16_t>(port);
    if (fit == NumberFit::kNone) {
      o.notes.push_back("options: --loopback-port " + Quoted(*v) +
                        " is not a port number; the system chooses a port");
    } else if (port == kNoPort) {
      o.notes.push_back("options: --loopback-port " + Quoted(*v) + " is outside 1-65535; the system chooses a port");
    } else if (fit == NumberFit::kStart) {
      o.notes.push_back("options: --loopback-port " + Quoted(*v) + " is read as " + std::to_string(port));
    }
  }
  o.advertise = arguments.Has(u"--advertise");
  if (const WideString* v = arguments.Value(u"--name")) {
    o.haveName = true;
    o.name = *v;
    if (v->empty()) o.notes.push_back("options: --name is empty; this PC is listed under its computer's name");
  }
  if (const WideString* v = arguments.Value(u"--quit-after")) {
    o.haveQuitAfter = true;
    o.quitAfterSeconds = ReadNotedSeconds("--quit-after", *v, "so the program closes at once", o.notes);
    if (o.quitAfterSeconds < 0.0) {
      o.notes.push_back("options: --quit-after " + Quoted(*v) + " is negative; the program closes at once");
    }
  }
  o.stats = arguments.Has(u"--stats");
  return o;
}

StartupOptions ReadStartupOptions() { return ReadStartupOptions(ProcessArguments()); }

unsigned QuitTimerPeriodMs(double seconds) { return SaturatedTimerMs(seconds * 1000.0); }
