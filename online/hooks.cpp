#include "online/hooks.h"

namespace online {

ONLINEHOOKS onlinehooks;

} // namespace online
