// The Windows build of the receiver is linked statically with the system's libraries alone
// and has no container library: a take is recorded by the Linux build, and here the raw
// --video and --audio files are what there is.
#include "tools/receiver/container_writer.h"

namespace {

class MissingWriter : public ContainerWriter {
 public:
  bool Create(const std::string&) override { return false; }
  bool Begin(const PictureTrack*) override { return false; }
  bool WritePicture(int64_t, int64_t, bool, const uint8_t*, size_t) override { return false; }
  bool WriteSound(int64_t, const uint8_t*, uint32_t) override { return false; }
  bool Finish() override { return false; }
  const std::string& Error() const override { return error_; }

 private:
  std::string error_ = "this build cannot record a take (no container library): use --video and --audio";
};

}  // namespace

std::unique_ptr<ContainerWriter> CreateContainerWriter() { return std::make_unique<MissingWriter>(); }
