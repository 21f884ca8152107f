// Any bytes, read from a real file by every kind the program opens: the file reading
// of the BMP decoder and the icon and metafile checks, through an in-memory file.
#include "core/Bitmap.h"
#include "core/Error.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpReader.h"
#include "formats/PictureFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file for the whole run, and one name of each kind that leads to it.
struct Files {
    int fd = ::memfd_create("picture", MFD_CLOEXEC);
    std::string folder;
    std::string fdPath = "/proc/self/fd/" + std::to_string(fd);

    Files() {
        char name[] = "/tmp/rindel-fuzz-XXXXXX";
        if (fd < 0 || !::mkdtemp(name))
            std::abort();
        folder = name;
        for (const char* kind : {"ico", "emf", "wmf"})
            if (::symlink(fdPath.c_str(), (folder + "/p." + kind).c_str()) != 0)
                std::abort();
    }
    ~Files() {
        for (const char* kind : {"ico", "emf", "wmf"})
            ::unlink((folder + "/p." + kind).c_str());
        ::rmdir(folder.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Files files;
    if (size == 0)
        return 0;
    // The first byte picks the kind; the rest is the file.
    const int kind = data[0] % 4;
    if (::ftruncate(files.fd, 0) != 0 ||
        ::pwrite(files.fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        std::abort();
    try {
        if (kind == 0) {
            // Room for any picture a small input can honestly describe, and no more.
            rindel::LoadBmpFile(rindel::ReadOnlyFile(files.fdPath), std::size_t{64} << 20);
        } else {
            const char* names[] = {"", "/p.ico", "/p.emf", "/p.wmf"};
            if (!rindel::ReadPictureFile(files.folder + names[kind]).IsEmpty())
                std::abort(); // icons and metafiles only pass a check
        }
    } catch (const rindel::Error&) {
    }
    return 0;
}
