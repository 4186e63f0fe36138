/*
 * rc4.h --
 *
 *	The RC4 stream cipher, as published: shared by the member channel,
 *	which deciphers, and the archive tools, which encipher.
 */

#ifndef CAPSULE_ARCHIVEFS_RC4_H
#define CAPSULE_ARCHIVEFS_RC4_H

#include <cstddef>
#include <tcl.h>

struct Rc4State {
    unsigned char i;
    unsigned char j;
    unsigned char S[256];
};

/* Keys the state from the value's byte-array form (must not be empty). */
int	Rc4Init(Tcl_Obj *keyObj, Rc4State *state);
/* The same from raw bytes (len >= 1). */
int	Rc4InitBytes(const unsigned char *key, std::size_t len, Rc4State *state);
/*
 * 1 when every character of the value is at most U+00FF, so that its
 * byte-array form is the key as given; 0 when a character would lose its
 * high bits (and different keys would give one cipher).
 */
int	Rc4KeyIsBytes(Tcl_Obj *keyObj);
/* XORs len bytes in place with the keystream; len <= 0 does nothing. */
int	Rc4Crypt(Rc4State *state, unsigned char *data, long long len);

#endif /* CAPSULE_ARCHIVEFS_RC4_H */
