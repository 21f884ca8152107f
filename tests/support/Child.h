#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace rindel::test {

// A forked copy of the test, running body and ending with its result; what body
// throws ends it with 99. Nothing of the test's own state is cleaned up in it.
pid_t StartChild(const std::function<int()>& body);

// How a child ended, as waitpid tells it; waits for its end.
int WaitForChild(pid_t child);

// "exit 3", "signal 15": readable in a failed expectation.
std::string HowItEnded(int status);

} // namespace rindel::test
