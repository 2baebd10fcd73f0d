// The phone's take as the window knows it. Main thread only.
#pragma once

struct PhoneStatus {
  bool connected = false;
  bool recording = false;    // the phone reports that its take is running
  double takeSeconds = 0.0;  // the running take's length, as last reported
};
