#include "shell/script/simulcast.h"

namespace shell {

SIMULCASTSTATE simulcast;

void simulcasttipsheet(int, int) {}

} // namespace shell
