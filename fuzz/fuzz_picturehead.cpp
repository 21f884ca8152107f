// Any bytes under any picture format's name: the headers read without a pixel decoded.
// Where they pass and the decoder takes the file too, both must count its frames and
// give its size alike.
#include "core/Error.h"
#include "files/ReadOnlyFile.h"
#include "formats/Formats.h"
#include "formats/PictureHead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0 || size == 0)
        return 0;
    // The first byte picks the name; the rest is the file.
    const char* const names[] = {"p.bmp", "p.png", "p.gif", "p.webp", "p.tif", "p.jpg"};
    const char* name = names[data[0] % 6];
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        std::abort();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        std::abort();
    rindel::PictureHead head;
    try {
        // The file takes over a descriptor of its own, which it closes.
        const rindel::ReadOnlyFile file(::dup(fd), info);
        head = rindel::ReadPictureHead(file, name);
    } catch (const rindel::Error&) {
        return 0;
    }
    if (head.Frames < 1 || head.Width < 0 || head.Height < 0)
        std::abort();
    if (head.Format == rindel::PictureFormat::Jpeg || head.Width == 0)
        return 0;
    try {
        const rindel::DecodedPicture decoded =
            rindel::DecodePicture({data + 1, size - 1}, std::size_t{64} << 20);
        if (decoded.picture.Width() != head.Width || decoded.picture.Height() != head.Height ||
            decoded.frames != head.Frames)
            std::abort();
    } catch (const rindel::Error&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
