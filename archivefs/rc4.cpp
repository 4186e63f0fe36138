/*
 * rc4.cpp --
 *
 *	The RC4 stream cipher exactly as published: the standard key
 *	schedule and keystream, nothing dropped. Enciphering and
 *	deciphering are the same operation.
 */

#include "archivefs/rc4.h"

#include <utility>

/*
 *----------------------------------------------------------------------
 *
 * Rc4InitBytes --
 *
 *	Keys a state from len >= 1 key bytes; only the first 256 matter.
 *
 * Results:
 *	0.
 *
 * Side effects:
 *	Fills *state.
 *
 *----------------------------------------------------------------------
 */

int
Rc4InitBytes(const unsigned char *key, std::size_t len, Rc4State *state)
{
    state->i = 0;
    state->j = 0;
    for (int n = 0; n < 256; n++) {
	state->S[n] = (unsigned char) n;
    }
    unsigned char j = 0;
    for (std::size_t n = 0; n < 256; n++) {
	j = (unsigned char) (j + state->S[n] + key[n % len]);
	std::swap(state->S[n], state->S[j]);
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * Rc4Init --
 *
 *	Keys a state from a Tcl value's byte-array form, which the caller
 *	guarantees is not empty.
 *
 * Results:
 *	0.
 *
 * Side effects:
 *	Fills *state; may give the value a byte-array representation.
 *
 *----------------------------------------------------------------------
 */

int
Rc4Init(Tcl_Obj *keyObj, Rc4State *state)
{
    static const unsigned char zero = 0;
    int len = 0;
    const unsigned char *key = Tcl_GetByteArrayFromObj(keyObj, &len);

    if (len <= 0) {
	/* Outside the contract; never index an empty key. */
	return Rc4InitBytes(&zero, 1, state);
    }
    return Rc4InitBytes(key, (std::size_t) len, state);
}

/*
 *----------------------------------------------------------------------
 *
 * Rc4KeyIsBytes --
 *
 *	Whether a key value's characters are all bytes: Tcl keeps only the
 *	low eight bits of a higher character in the byte-array form.
 *
 * Results:
 *	1 when every character is at most U+00FF, else 0.
 *
 * Side effects:
 *	May give the value a string representation.
 *
 *----------------------------------------------------------------------
 */

int
Rc4KeyIsBytes(Tcl_Obj *keyObj)
{
    int length;
    const char *text = Tcl_GetStringFromObj(keyObj, &length);
    for (const char *p = text, *end = text + length; p < end; ) {
	Tcl_UniChar ch = 0;
	p += Tcl_UtfToUniChar(p, &ch);
	if (ch > 0xFF) {
	    return 0;
	}
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * Rc4Crypt --
 *
 *	Combines len bytes in place with the next len keystream bytes.
 *
 * Results:
 *	0.
 *
 * Side effects:
 *	Changes the data and advances the state.
 *
 *----------------------------------------------------------------------
 */

int
Rc4Crypt(Rc4State *state, unsigned char *data, long long len)
{
    unsigned char i = state->i, j = state->j;
    unsigned char *S = state->S;

    for (long long n = 0; n < len; n++) {
	i = (unsigned char) (i + 1);
	unsigned char si = S[i];
	j = (unsigned char) (j + si);
	unsigned char sj = S[j];
	S[i] = sj;
	S[j] = si;
	data[n] ^= S[(unsigned char) (si + sj)];
    }
    state->i = i;
    state->j = j;
    return 0;
}
