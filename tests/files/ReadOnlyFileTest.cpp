/*
 * Checks which paths can be opened for reading and what the reads return. Opening happens in the
 * constructor, which throws an Error naming the path and the system's reason. Reads take an offset
 * or go to the end, and the object's size is not to be relied on as that end.
 */
#include "files/ReadOnlyFile.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rindel {
namespace {

using test::TempDir;

std::string OpenError(const std::string& path) {
    try {
        ReadOnlyFile file(path);
    } catch (const Error& e) {
        return e.what();
    }
    return "(opened)";
}

TEST(ReadOnlyFile, OnlyARegularFileOpens) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.File("socket");
    // The path must be shorter than the array: copy adds no terminator, so the zero after it comes
    // from the cleared struct.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's file; nothing needs to listen on it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("missing"), ENOENT}, {dir.File("folder"), EISDIR},
        {dir.File("fifo"), EINVAL}, // opening it for reading would wait for a writer
        {socketPath, ENXIO},        // the system's own refusal
        {"/dev/zero", EINVAL},      // would never end
        {"/dev/null", EINVAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenError(c.path), Msg::FileOpen(c.path, Msg::SystemText(c.error))) << c.path;
    ::close(listener);
}

TEST(ReadOnlyFile, ReadsStopAtTheEnd) {
    TempDir dir;
    test::WriteText(dir.File("five"), "12345");
    const ReadOnlyFile file(dir.File("five"));
    EXPECT_EQ(file.Size(), 5u);
    std::vector<std::uint8_t> buffer(4, 0);
    // Two bytes remain from offset 3, so the buffer's last two keep their zeros.
    EXPECT_EQ(file.ReadAt(3, buffer), 2u);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{'4', '5', 0, 0}));
    // An offset past the end reads nothing and is no error.
    EXPECT_EQ(file.ReadAt(9, buffer), 0u);
    EXPECT_EQ(file.ReadAll(), (std::vector<std::uint8_t>{'1', '2', '3', '4', '5'}));

    test::WriteText(dir.File("empty"), "");
    EXPECT_TRUE(ReadOnlyFile(dir.File("empty")).ReadAll().empty());
}

TEST(ReadOnlyFile, ReadAllGoesPastASizeOfZero) {
    // Files under /proc say they are empty and are not.
    const ReadOnlyFile file("/proc/self/status");
    // With a size other than zero this test would prove nothing.
    ASSERT_EQ(file.Size(), 0u);
    const std::vector<std::uint8_t> bytes = file.ReadAll();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "Name:");
}

} // namespace
} // namespace rindel
