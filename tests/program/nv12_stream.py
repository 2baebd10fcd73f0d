"""Shared by the stream checkers: counted checks, what the frames' NV12 conversion makes of a
colour (BT.709 limited range, integer weights, chroma rounded to the nearest and sited on the
even column of each pair, H.264's default), and an H.264 recording read back as NV12 pictures."""
import subprocess


class Checks:
    """Prints each failed check; finish() prints the closing "N passed, N failed" line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what} {detail}".rstrip())
        return ok

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def bgr(colour):
    """B, G, R of a COLORREF (0x00BBGGRR)."""
    return (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF


def luma(colour):
    b, g, r = bgr(colour)
    return (16 * b + 157 * g + 47 * r + 16 * 256 + 128) >> 8


def chroma(left, even, odd):
    """U and V of a column pair from the colours of its left neighbour, even and odd column, in
    a row pair whose two rows are alike (each column's mean over the rows is its colour): the
    [1 2 1] sums, rounded to the nearest (Python's >> rounds down, as the C++ does)."""
    sums = [bgr(left)[i] + 2 * bgr(even)[i] + bgr(odd)[i] for i in range(3)]
    sb, sg, sr = sums
    clamp = lambda v: max(0, min(255, v))
    return (clamp(((450 * sb - 347 * sg - 103 * sr + 2048) >> 12) + 128),
            clamp(((-41 * sb - 409 * sg + 450 * sr + 2048) >> 12) + 128))


def row_planes(colours):
    """The Y row and the interleaved UV row of a picture row pair whose two rows are alike; the
    first pair's own even column stands in for its missing left neighbour."""
    y = bytes(luma(c) for c in colours)
    uv = bytearray()
    for j in range(0, len(colours), 2):
        uv.extend(chroma(colours[j - 1] if j else colours[j], colours[j], colours[j + 1]))
    return y, bytes(uv)


def decoded_pictures(video, width, height):
    """Each decoded picture of the recording as NV12 bytes (Y plane, then interleaved UV)."""
    decoder = subprocess.Popen(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "nv12", "-"],
                               stdout=subprocess.PIPE)
    size = width * height * 3 // 2
    while True:
        picture = decoder.stdout.read(size)
        if len(picture) < size:
            break
        yield picture
    decoder.stdout.close()
    decoder.wait()


def decode_errors(video):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"],
                          capture_output=True, text=True).stderr.strip()


def coded_size(video):
    """"W,H" of the recording's first video stream as ffprobe reports it."""
    return subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", video],
                          capture_output=True, text=True).stdout.strip()
