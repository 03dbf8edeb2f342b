// Addresses as the dialogs show and keep them: never with a password.
#pragma once
#include "core/Text.h"

// Drops the password of an address's user part ("s://u:p@h/" gives
// "s://u@h/"); other addresses are left as they are.
void HidePassword(TEXT<char16_t>& address);
