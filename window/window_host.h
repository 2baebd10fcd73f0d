// What the main window's logic needs from the place it runs in (a Win32 window, or the
// Linux front-end's loop) and from the process's workers. The logic runs on the main thread
// only; both sides are called from it alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/display_info.h"
#include "base/link_load.h"
#include "base/text.h"
#include "encoder/rate_controller.h"

// The display picker: a drop-down list on Windows, a remembered list on Linux.
class DisplayPicker {
 public:
  virtual ~DisplayPicker() = default;
  virtual void Clear() = 0;
  virtual void AddItem(const WideString& label) = 0;
  virtual void Select(int index) = 0;
  // The selected position, or -1 when nothing is selected.
  virtual int Selection() const = 0;
  virtual int Count() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void SetTimer(int id, unsigned periodMs) = 0;
  virtual void KillTimer(int id) = 0;
  virtual DisplayPicker& Picker() = 0;
  virtual void SetPatternChecked(bool checked) = 0;
  virtual void SetTakeButtonEnabled(bool enabled) = 0;
  // Redraws without erasing: the take button, the whole window, the three areas the meter
  // tick refreshes.
  virtual void InvalidateTakeButton() = 0;
  virtual void InvalidateAll() = 0;
  virtual void InvalidateMeterAreas() = 0;
  virtual void UnregisterHotkey() = 0;
  // While a phone is connected the display stays on and the PC awake (window/display_keeper.h);
  // asked on the thread that runs the window, which holds the request.
  virtual void KeepDisplayOn(bool on) = 0;
  // Ends the window (DestroyWindow); the message loop ends after it.
  virtual void Destroy() = 0;
  virtual void PostClose() = 0;
  // The source was just switched (the Linux front-end prints it; a window shows it anyway).
  virtual void SourceApplied(bool testPattern, int32_t displayId) {
    (void)testPattern;
    (void)displayId;
  }
};

// Where a phone reaches the link by address, when it does not find the PC by name.
struct AddressView {
  bool listening = false;
  bool loopbackOnly = false;
  uint16_t port = 0;
  bool portRefused = false;  // the asked-for port could not be had
  uint16_t askedPort = 0;
  std::vector<std::string> addresses;  // the PC's usable IPv4 addresses, as text
};

// The process-wide workers as the window uses them.
class WindowWorkers {
 public:
  virtual ~WindowWorkers() = default;
  virtual std::vector<DisplayInfo> ListDisplays() = 0;
  virtual void StartScreen(int32_t displayId) = 0;
  // The user chose a display in the picker, before the start that captures it. (A phone's
  // choice is an id alone: it must not put a question on the PC's screen.)
  virtual void DisplayChosen() {}
  virtual void StartPattern() = 0;
  virtual void StopSource() = 0;
  virtual void SetSourceSendSound(bool on) = 0;
  virtual void StartSound() = 0;
  virtual void StopSound() = 0;
  virtual void RequestKeyframe() = 0;
  virtual void SendInfo() = 0;
  virtual void SendToggleRecord() = 0;
  virtual void StopLink() = 0;
  virtual void StopEncoder() = 0;
  virtual int64_t EncodedCount() = 0;
  virtual WideString EncoderStatus() = 0;
  virtual WideString SourceName() = 0;
  // What the window paints, each a copy taken under its owner's lock.
  virtual bool LinkListening() = 0;
  virtual int32_t AnnounceStatus() = 0;
  virtual std::string AnnounceReason() = 0;  // UTF-8
  virtual std::string LinkStatusText() = 0;  // UTF-8
  virtual LinkLoad LinkLoadNow() = 0;
  virtual WideString AnnouncedName() = 0;
  virtual std::string SourceProblem() = 0;  // UTF-8, empty while capture works
  virtual std::string SoundStatus() = 0;    // UTF-8, empty while capture works
  // UTF-8: a sentence while capture works but has heard nothing for long, else empty.
  virtual std::string SilenceNotice() = 0;
  // The PC is on Public networks only, where Windows' firewall keeps phones out
  // (link/network_category.h); false when a phone could not be kept out that way.
  virtual bool PublicNetworkOnly() = 0;
  virtual AddressView LinkAddress() { return {}; }
  // The picture's bit rate as the link allows it, and what the link does to the picture.
  virtual uint32_t PictureBitRate() = 0;
  virtual LinkVerdict PictureVerdict() = 0;
};
