// Finding and configuring a Media Foundation H.264 encoder transform for NV12 frames. Runs on
// the encoder thread, which has COM (multithreaded) and Media Foundation started.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mftransform.h>
#include <strmif.h>

#include <cstdint>
#include <vector>

#include "base/com_ref_win32.h"
#include "base/text.h"
#include "encoder/encoder_rate.h"
#include "encoder/encoder_settings.h"
#include "encoder/mf_event_relay_win32.h"

// One opened encoder. The input request count lives with the portable encoder thread.
struct ActiveEncoder {
  ComRef<IMFActivate> activation;         // shut down when the record is closed
  ComRef<IMFTransform> transform;         // empty: no encoder open
  ComRef<IMFMediaEventGenerator> events;  // only for asynchronous transforms
  // Once an opened asynchronous transform is used, its events come through this (when its
  // queue took the first request); empty while it is searched for.
  ComRef<MediaEventRelay> relay;
  ComRef<ICodecAPI> codecApi;
  bool async = false;
  bool providesSamples = false;
  uint32_t outputBufferSize = 0;
  UINT32 profile = 0;  // the H.264 profile the output type was accepted with
  EncoderRate rate;    // what it was configured for, or last took while it ran
  WideString name;
  // The same for this transform at every search: its device, else its class, else its name.
  WideString identity;
};

// What Media Foundation adds to the stream settings of encoder/encoder_settings.h.
namespace encoder_config {
constexpr UINT32 kProfileHigh = 100;  // eAVEncH264VProfile_High
constexpr UINT32 kProfileMain = 77;   // eAVEncH264VProfile_Main
constexpr UINT32 kSoftwareQualityVsSpeed = 25;
constexpr UINT32 kHardwarePassFlags = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
constexpr UINT32 kSoftwarePassFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER;
}  // namespace encoder_config

// Hardware pass first (when allowed), then the software pass; the first candidate that takes
// both media types at rate wins, leaving out those whose identity is in skipped. On failure
// active is left as it was.
bool FindEncoder(ActiveEncoder& active, int32_t width, int32_t height, bool allowHardware,
                 const std::vector<WideString>& skipped = {},
                 const EncoderRate& rate = SteadyRate(encoder_settings::kCeilingBitRate));
// Configures active.transform for the size at rate; true when it took both media types and,
// when asynchronous, offered an event queue.
bool ConfigureEncoder(ActiveEncoder& active, int32_t width, int32_t height, bool hardwarePass,
                      const EncoderRate& rate = SteadyRate(encoder_settings::kCeilingBitRate));
// Ends streaming: an asynchronous transform is drained (for a bounded time) and shut down
// before every reference is released. Flags and name stay.
void CloseEncoder(ActiveEncoder& active);
// Puts our stream's settings (size, frame rate, bit rate, aspect, progressive, profile) on an
// output type.
void SetOutputStreamAttributes(IMFMediaType* type, int32_t width, int32_t height, UINT32 profile,
                               uint32_t bitsPerSecond);
// The mean bit rate and the buffer (in bytes, as H.264 encoders count it) through the codec
// settings; the result is the bit rate's.
HRESULT SetCodecRate(ICodecAPI* api, const EncoderRate& rate);
// Takes providesSamples and outputBufferSize from the transform's output stream info.
void ReadOutputStreamInfo(ActiveEncoder& active, int32_t width, int32_t height);
