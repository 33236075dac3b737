// The long-job display on the screen: a job's progress form and its text
// fields, the status line, the input pump between steps and the waits for a
// click. Installed by the start-up wiring (shell/wiring.cpp).
#pragma once

namespace shell {

// Fills engine::longjob with the screen's calls.
void installjobdisplay();

} // namespace shell
