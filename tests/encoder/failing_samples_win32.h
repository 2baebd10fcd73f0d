// Sample and buffer factories for the Media Foundation adapter that fail on request. The
// samples are the system's own, wrapped so that one chosen call can fail; Media Foundation's
// samples never fail on their own in a test.
#pragma once

#include "encoder/mf_encoder_win32.h"

enum class SampleFault {
  None,
  CreateBuffer,  // MFCreateMemoryBuffer
  CreateSample,  // MFCreateSample
  AddBuffer,
  SetSampleTime,
  SetSampleDuration,
};

// The code every failing call returns.
constexpr HRESULT kSampleFaultCode = E_OUTOFMEMORY;

// The next factory call (CreateBuffer, CreateSample) or the next sample made (the others)
// fails this way once; then everything works again.
void ArmSampleFault(SampleFault fault);
// Whether the armed fault has struck.
bool SampleFaultStruck();

MediaFoundationFactories FailingFactories();
