// What the capture thread needs of the system's sound output, kept small so that the thread's
// period logic, conversion and resampling are written once: WASAPI loopback with a silent
// keep-alive stream on Windows, the monitor of the default sink through PulseAudio on Linux,
// scripted fakes in the tests. One device object serves one capture thread and is used on it
// only; each period of capture (BeginPeriod .. EndPeriod) stands on one output device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/text.h"

enum class SampleKind { Float, Int16, Int24, Int32 };

// The layout of the packets of one period: interleaved, little-endian.
struct CaptureFormat {
  bool autoConvert = false;  // the system delivers 48 kHz stereo float already
  uint32_t rate = 48000;
  uint32_t channels = 2;
  uint32_t bytesPerSample = 4;
  SampleKind kind = SampleKind::Float;
};

// Codes are the system's own (an HRESULT on Windows, a PulseAudio error on Linux), passed
// through so that log lines can show them (SoundDevice::CodeText).
struct PeriodResult {
  enum Kind {
    Ok,        // capture runs; format and deviceId describe it
    NoServer,  // the system's sound service cannot be reached (code: why, where it says)
    NoDevice,  // the sound service has no default output device
    Failed,    // the capture of the output could not be set up (code: the failing call's)
  };
  Kind kind = Failed;
  uint32_t code = 0;
  bool keepAliveFailed = false;  // the silent stream that keeps packets coming did not start
  CaptureFormat format;
};

// Where a block's date has to move to keep the dates rising, it moves this far past the one
// before it.
constexpr double kDateOrderStepSeconds = 1e-6;

// One packet as the system lends it, valid until ReleasePacket.
struct CapturedPacket {
  const uint8_t* data = nullptr;  // null (or silent) means the packet is silence
  uint32_t frames = 0;
  bool silent = false;
  bool hasPosition = false;  // position holds the time of the first frame
  double position = 0.0;     // seconds of MonotonicSeconds
};

struct PacketResult {
  enum Kind {
    Packet,  // a packet is lent: release it before asking again
    None,    // nothing waiting
    Failed,  // the device is invalid or a call failed: start over
  };
  Kind kind = None;
  uint32_t code = 0;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // Called on the capture thread before anything else and after everything else.
  virtual void ThreadBegin() = 0;
  virtual void ThreadEnd() = 0;

  // Finds the default output, starts the keep-alive stream where the system needs one, and
  // starts capturing what the output plays. deviceId receives the output's id. EndPeriod
  // follows every BeginPeriod, whatever it returned.
  virtual PeriodResult BeginPeriod(WideString& deviceId) = 0;
  virtual void EndPeriod() = 0;

  // Keeps the keep-alive stream's buffer full (nothing where there is none).
  virtual void TopUpKeepAlive() = 0;
  virtual PacketResult NextPacket(CapturedPacket& packet) = 0;
  virtual void ReleasePacket(uint32_t frames) = 0;

  // The id of today's default output into id (its storage reused); empty when there is none.
  virtual void ReadDefaultDeviceId(WideString& id) = 0;
  // True once after the system announced that its default output may have changed, so that
  // the capture thread looks at once rather than at its next check each second. A system
  // without such announcements returns false.
  virtual bool DefaultChangeAnnounced() = 0;

  // How the log names a capture the system converts ("48 kHz stereo float, converted by ...").
  virtual const char* SystemConversionText() const = 0;
  // The status text for NoServer, naming the system's sound service.
  virtual const char* NoServerText() const = 0;
  // A code of PeriodResult or PacketResult in words, with the code after them
  // ("Connection refused (PulseAudio error 6)").
  virtual std::string CodeText(uint32_t code) const = 0;
};

// The device of this system.
std::unique_ptr<SoundDevice> CreateSoundDevice();
