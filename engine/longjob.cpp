#include "engine/longjob.h"

namespace engine {

LONGJOBDISPLAY longjob;

} // namespace engine
