// Scripted core-audio objects of the test's own: a device enumerator whose default render
// endpoint hands out audio clients with render and capture services. They record each call
// the adapter makes, in order, and serve scripted loopback packets, so that the adapter's
// paths that Wine cannot reach (loopback capture itself) run under Wine.
#pragma once

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct ScriptedLoopbackPacket {
  std::vector<uint8_t> bytes;
  UINT32 frames = 0;
  DWORD flags = 0;
  UINT64 qpcPosition = 0;
};

struct EndpointScript {
  std::mutex lock;
  // Behaviour.
  bool haveDefault = true;
  std::wstring deviceId = L"{0.0.0.00000000}.{speakers}";
  bool refuseConvertedLoopback = false;  // the 48 kHz float request fails
  bool refuseKeepAlive = false;          // the render client's Initialize fails
  HRESULT captureServiceResult = S_OK;
  WAVEFORMATEXTENSIBLE mixFormat{};  // what GetMixFormat answers
  UINT32 renderBufferFrames = 4800;
  UINT32 renderPadding = 4000;  // what GetCurrentPadding answers
  std::deque<ScriptedLoopbackPacket> packets;
  HRESULT afterPackets = S_OK;  // GetNextPacketSize's answer once they ran out (S_OK: size 0)
  // Record.
  std::vector<std::string> calls;
  std::atomic<long> liveObjects{0};
  std::vector<UINT32> silentRenderFrames;  // each ReleaseBuffer of the render service

  void Reset();  // back to a 48 kHz float stereo endpoint that plays nothing
  std::vector<std::string> Calls();
};

EndpointScript& CurrentEndpointScript();

// The adapter's enumerator source: a new scripted enumerator.
HRESULT CreateScriptedEnumerator(IMMDeviceEnumerator** enumerator);

// A mix format of the given layout (WAVE_FORMAT_EXTENSIBLE).
WAVEFORMATEXTENSIBLE MixFormat(DWORD rate, WORD channels, WORD bits, bool isFloat);
