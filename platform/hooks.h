// Hook tables: the slots through which a lower library calls up into a
// higher one (the screen library into the shell, the engine into the
// shell's screens, ...). The shell fills them at start-up (shell/wiring.h).
//
// Each table is declared by one slot list beside it, an X-macro of
//   X(return type, name, (parameters), "what the slot does")
// that generates the struct's members (TORVANE_HOOK_MEMBER) and, in the
// shell's wiring, the list of every slot it must fill. A slot added to the
// list is thereby a slot the wiring checks; a member written into the
// struct beside the list makes the wiring test fail.
#pragma once

// One member of a hook table: a function pointer, empty until installed.
#define TORVANE_HOOK_MEMBER(ret, name, params, text) ret(*name) params = nullptr;
// Counts the slots of a list: `0 LIST(TORVANE_HOOK_COUNT)`.
#define TORVANE_HOOK_COUNT(ret, name, params, text) +1
