// The SDL2 window backend.
#include "platform/window_backend.h"

namespace platform {

std::unique_ptr<WindowBackend> makeSdlBackend() { return nullptr; }

} // namespace platform
