// The check of a password against its stored salted form, shared by the desktop login (planverbs) and the
// web login (webgate), so that both accept exactly the same passwords.
#pragma once

// 0 when the entered password matches the stored form "$M$<rounds>$<16 salt><44 digest>", non-zero otherwise.
// The digest is the core's key derivation (SYScryptHash) over the decoded salt and the password, compared in
// base64 in constant time.
int loginCheckPassword(const char* entered, const char* stored);

// The stored form of a new password with the given 12 bytes of salt (from a random source); empty on failure.
#include <string>
std::string loginMakePassword(const char* password, const unsigned char* salt12);
