// Reading a leading decimal integer the way the launcher's command line and
// the game's configuration file are read.
#pragma once

namespace zanth {

// The leading decimal integer of a text (leading white space and a sign
// allowed), clamped to int; a null text or one without digits gives 0.
int leadingDecimalInteger(const char* text);

}  // namespace zanth
