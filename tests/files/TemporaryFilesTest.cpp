#include "files/TemporaryFiles.h"

#include "support/Child.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Two pipes between the test and a child: the child tells it is ready, the test
// tells the child to go on. A read on the child's side returns only after the
// handlers of the signals sent before the write have run.
class Handshake {
public:
    Handshake() {
        if (::pipe(m_ready) != 0 || ::pipe(m_go) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Handshake() {
        for (const int fd : {m_ready[0], m_ready[1], m_go[0], m_go[1]})
            ::close(fd);
    }
    void Ready() { (void)!::write(m_ready[1], "r", 1); }
    void WaitUntilGo() {
        char c;
        while (::read(m_go[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    bool WaitUntilReady() {
        char c;
        return ::read(m_ready[0], &c, 1) == 1;
    }
    void Go() { (void)!::write(m_go[1], "g", 1); }

private:
    int m_ready[2];
    int m_go[2];
};

// Runs body in a child that calls point() where the test may signal it: when the
// n-th point() returns, the signals of signalsAt[n] have been sent and handled.
// How the child ended, as waitpid tells it.
int SignalledAtPoints(const std::function<void(const std::function<void()>& point)>& body,
                      const std::vector<std::vector<int>>& signalsAt) {
    Handshake handshake;
    const pid_t child = test::StartChild([&] {
        body([&] {
            handshake.Ready();
            handshake.WaitUntilGo();
        });
        return 0;
    });
    for (const auto& signals : signalsAt) {
        if (!handshake.WaitUntilReady())
            break;
        for (const int signal : signals)
            ::kill(child, signal);
        handshake.Go();
    }
    return test::WaitForChild(child);
}

class RemovedOnSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(RemovedOnSignalTest, ListedFilesGoAndTheProgramEndsByTheSignal) {
    const int signal = GetParam();
    TempDir dir;
    test::WriteText(dir.File("listed"), "half a picture");
    test::WriteText(dir.File("released"), "a complete copy");
    test::WriteText(dir.File("ended"), "listed while it lived");

    const int status = SignalledAtPoints(
        [&](const auto& point) {
            RemoveTemporaryFilesOnSignals();
            RemovedOnSignal listed(dir.File("listed"));
            RemovedOnSignal released(dir.File("released"));
            released.Release();
            { RemovedOnSignal ended(dir.File("ended")); }
            point();
        },
        {{signal}});

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << test::HowItEnded(status);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"ended", "released"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, RemovedOnSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(RemovedOnSignal, AnIgnoredSignalStaysIgnored) {
    TempDir dir;
    test::WriteText(dir.File("listed"), "x");
    const int status = SignalledAtPoints(
        [&](const auto& point) {
            std::signal(SIGHUP, SIG_IGN);
            RemoveTemporaryFilesOnSignals();
            RemovedOnSignal listed(dir.File("listed"));
            point();
        },
        {{SIGHUP}});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::HowItEnded(status);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"listed"});
}

// The file "finished" tells that the rewrite went on to its end.
TEST(SignalsWait, ASignalWaitsForTheRewriteAndASecondOneDoesNot) {
    const struct {
        const char* name;
        std::vector<std::vector<int>> signalsAt;
        bool finished;
        int endedBy;
    } cases[] = {
        {"one signal waits", {{SIGTERM}, {}}, true, SIGTERM},
        {"a second one ends at once", {{SIGTERM}, {SIGINT}}, false, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::WriteText(dir.File("listed"), "x");
        const int status = SignalledAtPoints(
            [&](const auto& point) {
                RemoveTemporaryFilesOnSignals();
                RemovedOnSignal listed(dir.File("listed"));
                const SignalsWait rewrite;
                point();
                point();
                test::WriteText(dir.File("finished"), "");
            },
            c.signalsAt);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endedBy)
            << test::HowItEnded(status);
        EXPECT_EQ(fs::exists(dir.File("finished")), c.finished);
        EXPECT_FALSE(fs::exists(dir.File("listed")));
    }
}

} // namespace
} // namespace rindel
