// What the encoder thread needs of a platform's H.264 encoder, kept small so that the thread's
// logic is written once: Media Foundation transforms on Windows, libavcodec on Linux, and
// scripted fakes in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/text.h"
#include "encoder/encoder_rate.h"

// Codes are the platform's own (an HRESULT on Windows, an AVERROR on Linux), passed through
// so that log lines can show them.
struct InputResult {
  enum Kind {
    Ok,
    NotAccepting,
    BufferFailed,  // the input could not be built (buffer, sample or its times): not fed
    Failed,
  };
  Kind kind = Ok;
  uint32_t code = 0;
};

struct OutputResult {
  enum Kind {
    Ok,    // bytes and sampleTime hold one output
    Lost,  // an output came but its bytes or its time could not be read; ask again
    NeedMoreInput,
    StreamChange,
    Failed,       // a failure, or success without output
    BufferFailed  // no output buffer could be made for the request: the encoder was not asked
  };
  Kind kind = Failed;
  int64_t sampleTime = 0;  // 100-ns units
  uint32_t code = 0;
};

// Refused: the encoder cannot change its rate while it streams, and keeps the one it had.
struct RateResult {
  bool applied = true;
  uint32_t code = 0;
};

struct EncoderEvent {
  enum Kind {
    None,
    NeedInput,
    HaveOutput,
    Error,  // the encoder reported a failure of its own; code holds it
    Other,
  };
  EncoderEvent(Kind eventKind = None, uint32_t eventCode = 0) : kind(eventKind), code(eventCode) {}
  Kind kind;
  uint32_t code;
};

// One opened encoder, configured for NV12 input of one size. Used on the encoder thread only.
class OpenedEncoder {
 public:
  virtual ~OpenedEncoder() = default;

  virtual WideString Name() const = 0;
  // Tells this encoder apart from the system's others, the same at every search of the run.
  virtual WideString Identity() const = 0;
  // Asynchronous encoders ask for input and announce output through events.
  virtual bool IsAsync() const = 0;
  // For the status text; on Windows this follows the asynchronous attribute.
  virtual bool IsHardware() const = 0;

  // The next pending event, without waiting; None when there is none.
  virtual EncoderEvent NextEvent() = 0;
  // Asynchronous encoders: asks for wake to be called (from any thread) whenever an event
  // comes, so that the encoder thread can sleep until then instead of looking for events
  // every millisecond. False when this encoder cannot; the thread then keeps looking. Called
  // once, right after the encoder is opened; wake is not called after Close.
  virtual bool WakeOnEvent(std::function<void()> wake) {
    (void)wake;
    return false;
  }
  // One NV12 frame; sampleTime and duration in 100-ns units.
  virtual InputResult ProcessInput(const uint8_t* data, size_t size, int64_t sampleTime, int64_t duration) = 0;
  // One output request; on Ok, bytes holds the encoder's output (replaced, storage reused).
  virtual OutputResult ProcessOutput(std::vector<uint8_t>& bytes) = 0;
  // After StreamChange: agrees a new output type with the encoder, of the stream it was
  // configured for, and takes up what it says of its output buffers.
  virtual void RenewOutputType() = 0;
  // The next input becomes an IDR frame.
  virtual void ForceKeyframe() = 0;
  // Asks for another rate from the next input on.
  virtual RateResult SetRate(const EncoderRate& rate) = 0;
  // The SPS and PPS the encoder holds out of band; false when there is none.
  virtual bool SequenceHeader(std::vector<uint8_t>& header) = 0;
  // Ends streaming and releases the encoder; nothing else may be called afterwards.
  virtual void Close() = 0;
};

// The platform's encoders and the per-thread set-up they need.
class EncoderPlatform {
 public:
  virtual ~EncoderPlatform() = default;
  // Empty when the system has what the search needs; else the encoder status that says what
  // is missing and how to get it. Asked once, when the encoder worker is made.
  virtual WideString Unavailable() const { return WideString(); }
  // Called on the encoder thread before anything else and after everything else.
  virtual void ThreadBegin() = 0;
  virtual void ThreadEnd() = 0;
  // Searches for an encoder that takes NV12 at width x height and opens it at rate; hardware
  // ones only when allowHardware, and none whose Identity() is in skipped. Null when none
  // accepts.
  virtual std::unique_ptr<OpenedEncoder> FindEncoder(int32_t width, int32_t height, bool allowHardware,
                                                     const std::vector<WideString>& skipped,
                                                     const EncoderRate& rate) = 0;
};

// The adapter of this system (Media Foundation on Windows, libavcodec on Linux).
std::unique_ptr<EncoderPlatform> CreateEncoderPlatform();
