#include "online/hosthandlers.h"

namespace online {

// Code 5: the commands run for the remote client. Answered empty until the
// commands are built.
void hostruncommand(std::string_view) { hostreplyempty(); }

} // namespace online
