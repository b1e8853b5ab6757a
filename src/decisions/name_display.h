// Names and other outside text as the screen shows them.
#pragma once

#include <string>

// `text` with every byte that could steer a terminal written as "\xNN": the
// control bytes, DEL, the C1 controls (in UTF-8, U+0080 to U+009F) and every
// byte that is not part of well-formed UTF-8. Everything else stays as it is.
std::string terminal_safe_text(const char* text);

// `name` as it goes to a terminal (escaped) or anywhere else (as it is).
std::string displayed_name(const char* name, bool to_terminal);

// The name a LAME front end sees for a file: "<stdin>" and "<stdout>" for "-".
const char* emulated_input_name(const char* name);
const char* emulated_output_name(const char* name);
