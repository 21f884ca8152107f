#pragma once

#include "core/Error.h"
#include "core/Messages.h"
#include "ui/platform/LongWork.h"
#include "ui/platform/Prompts.h"

#include <new>
#include <utility>

namespace rindel::ui {

// The boundary of one command: what the command raises ends it and is shown in the
// error box; nothing below a handler shows anything itself. Work left by a close ends
// the command without a word: the program is ending.
template <typename Command> void RunCommand(Prompts& prompts, Command&& command) {
    try {
        std::forward<Command>(command)();
    } catch (const Error& error) {
        prompts.Error(error.what());
    } catch (const std::bad_alloc&) {
        prompts.Error(Msg::OutOfResources());
    } catch (const WorkLeft&) {
    }
}

} // namespace rindel::ui
