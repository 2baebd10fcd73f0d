#include "video/x11/shared_image_x11.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/log.h"
#include "video/x11/error_handler_x11.h"

bool X11SharedImage::Create(Display* display, int32_t width, int32_t height) {
  if (image_) return true;
  display_ = display;
  const int screen = DefaultScreen(display_);
  image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                           nullptr, &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image_) {
    Log("screen: no shared-memory image for the capture (XShmCreateImage failed)");
    return false;
  }
  shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    Log("screen: no shared memory for the capture (shmget: %s, errno %d)", std::strerror(errno), errno);
    Destroy();
    return false;
  }
  shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
    Log("screen: the capture's shared memory cannot be mapped (shmat: %s, errno %d)", std::strerror(errno), errno);
    shm_.shmaddr = nullptr;
    Destroy();
    return false;
  }
  image_->data = shm_.shmaddr;
  shm_.readOnly = False;
  t_lastError = 0;
  const Bool attached = XShmAttach(display_, &shm_);
  XSync(display_, False);
  // Marked for removal at once: the segment goes away with the last detach, even if the
  // process dies.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (!attached || t_lastError != 0) {
    Log("screen: the X server cannot share memory with this program (XShmAttach, X error %d)", t_lastError);
    shm_.shmid = -1;  // never attached: nothing to detach
    Destroy();
    return false;
  }
  return true;
}

void X11SharedImage::Destroy() {
  if (shm_.shmaddr) {
    if (shm_.shmid >= 0) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
    }
    shmdt(shm_.shmaddr);
  }
  if (image_) {
    image_->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image_);
  }
  image_ = nullptr;
  shm_ = {};
}

bool X11SharedImage::ReadRows(Window root, int left, int top, RowBand band) {
  if (band.bottom <= band.top) return true;
  char* const whole = image_->data;
  const int wholeHeight = image_->height;
  // The server writes at the image's offset in the segment, the given number of rows.
  image_->data = whole + static_cast<size_t>(band.top) * image_->bytes_per_line;
  image_->height = band.bottom - band.top;
  const Bool read = XShmGetImage(display_, root, image_, left, top + band.top, AllPlanes);
  image_->data = whole;
  image_->height = wholeHeight;
  return read != 0;
}
