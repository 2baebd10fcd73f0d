// What a Linux display-list entry carries for capture. X11 needs nothing beyond the
// rectangle; an entry of a Wayland desktop is the output the screencast portal shared, which
// its session (ScreenCastBroker) holds. Either way its presence tells the capture run to try
// the stream of new images before the plain copy.
#pragma once

struct DisplayOutput {};
