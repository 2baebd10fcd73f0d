// An H.264 encoder transform of the test's own, registered in the process so that the real
// Media Foundation search finds it. It records what it is told and answers with scripted
// output: for each input, an IDR slice (with SPS and PPS unless they are kept in the output
// type's sequence header) when a keyframe was forced, else a P slice; each carries the
// input's first byte.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mftransform.h>

#include <cstdint>
#include <mutex>
#include <vector>

struct CodecValue {
  GUID property;
  VARTYPE type;
  ULONG value;  // ulVal, or boolVal for VT_BOOL
};

struct TransformScript {
  std::mutex lock;
  // Behaviour.
  bool async = false;
  bool offerCodecApi = true;
  bool refuseProfileHigh = false;
  bool refuseProfileMain = false;
  bool refuseInputType = false;
  bool inBandParameterSets = true;
  bool streamChangeFirst = false;
  DWORD outputInfoSize = 0;
  int unstampedOutput = -1;  // the output (counted from 0) that comes without a sample time
  // Record.
  std::vector<UINT32> offeredProfiles;
  std::vector<CodecValue> codecValues;
  std::vector<MFT_MESSAGE_TYPE> messages;
  IMFMediaType* outputType = nullptr;  // the accepted ones, a reference each
  IMFMediaType* inputType = nullptr;
  IMFAttributes* attributes = nullptr;
  std::vector<LONGLONG> inputTimes;
  std::vector<uint8_t> inputFirstBytes;
  int outputsGiven = 0;
  std::vector<DWORD> outputBufferSizes;
  int forcedKeyframes = 0;
  int outputTypeSets = 0;

  void Reset();  // releases the references and clears everything
};

// The script every transform created from now on follows.
TransformScript& CurrentScript();

// Registers the transform for NV12 -> H.264 in this process under name.
bool RegisterScriptedTransform(const wchar_t* name);
void UnregisterScriptedTransforms();

std::vector<uint8_t> ScriptedSps();
std::vector<uint8_t> ScriptedPps();
