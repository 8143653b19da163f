// The main thread owns GTK and WebKit; other threads hand work to it through here.
#pragma once

#include <functional>

namespace shell {

// Runs `fn` on the main loop's thread: at once when called there, otherwise queued.
void run_on_main(std::function<void()> fn);

// Whether the caller runs on the thread that owns the main loop's context.
bool on_main_thread();

}  // namespace shell
