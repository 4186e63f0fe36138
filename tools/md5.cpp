/*
 * md5.cpp --
 *
 *	The md5 command: incremental MD5 digests. Its result is a value of
 *	an object type of its own that carries a running context; handed
 *	back to the command with more data it continues the same digest,
 *	and its string form is always the 16-byte digest of everything fed
 *	into it so far.
 */

#include <tcl.h>

#include <cstdint>
#include <cstring>

#include "constants.h"
#include "tools/digest.h"
#include "tools/digestblock.h"

static void	Md5FreeIntRep(Tcl_Obj *objPtr);
static void	Md5DupIntRep(Tcl_Obj *srcPtr, Tcl_Obj *dupPtr);
static void	Md5UpdateString(Tcl_Obj *objPtr);
static int	Md5SetFromAny(Tcl_Interp *interp, Tcl_Obj *objPtr);

/*
 * The context value's type. It is not registered, so Tcl never converts a
 * value to it by itself; the internal representation is a pointer to an
 * Md5Context owned by the value.
 */

static const Tcl_ObjType md5ContextType = {
    MD5_TYPE_NAME,
    Md5FreeIntRep,
    Md5DupIntRep,
    Md5UpdateString,
    Md5SetFromAny
};

enum { MD5_DIGEST_SIZE = 16 };

/*
 *----------------------------------------------------------------------
 *
 * LoadLe32, StoreLe32 --
 *
 *	Read and write a 32-bit word least significant byte first.
 *
 *----------------------------------------------------------------------
 */

static inline std::uint32_t
LoadLe32(const unsigned char *p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8)
	    | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

static inline void
StoreLe32(unsigned char *p, std::uint32_t v)
{
    p[0] = (unsigned char) v;
    p[1] = (unsigned char) (v >> 8);
    p[2] = (unsigned char) (v >> 16);
    p[3] = (unsigned char) (v >> 24);
}

/*
 *----------------------------------------------------------------------
 *
 * Md5Transform --
 *
 *	The MD5 compression function on one block given as sixteen words,
 *	its four rounds of sixteen steps written out.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances the chaining value in state[0..3].
 *
 *----------------------------------------------------------------------
 */

/*
 * G's two terms share no bits, so it may be a sum, and the term without x
 * (the newest word) is ready early. Each step adds the word and constant
 * before the function, off the chain through the newest word.
 */
#define MD5_F(x, y, z)	((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z)	(((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z)	((x) ^ (y) ^ (z))
#define MD5_I(x, y, z)	((y) ^ ((x) | ~(z)))
#define MD5_STEP(f, a, b, c, d, xk, s, t) \
    (a) += (xk) + (std::uint32_t) (t); \
    (a) += f((b), (c), (d)); \
    (a) = ((a) << (s)) | ((a) >> (32 - (s))); \
    (a) += (b);

static void
Md5Transform(std::uint32_t state[4], const std::uint32_t x[16])
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

/*
 *----------------------------------------------------------------------
 *
 * Md5TransformBlocks --
 *
 *	Reads each of count 64-byte blocks as sixteen little-endian words
 *	and compresses it.
 *
 *----------------------------------------------------------------------
 */

static inline void
Md5TransformBlocks(std::uint32_t state[4], const unsigned char *blocks,
	std::size_t count)
{
    std::uint32_t x[16];

    for (; count > 0; count--, blocks += 64) {
	for (int i = 0; i < 16; i++) {
	    x[i] = LoadLe32(blocks + 4 * i);
	}
	Md5Transform(state, x);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Md5Init --
 *
 *	Starts a digest: the standard initial chaining value, no bits.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets *context.
 *
 *----------------------------------------------------------------------
 */

void
Md5Init(Md5Context *context)
{
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
    context->countLow = 0;
    context->countHigh = 0;
}

/*
 *----------------------------------------------------------------------
 *
 * Md5Update --
 *
 *	Adds length bytes to a digest. Whole blocks are compressed straight
 *	from the caller's bytes; only a partial block is buffered.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances the bit count (modulo 2^64), the chaining value and the
 *	buffer of *context.
 *
 *----------------------------------------------------------------------
 */

void
Md5Update(Md5Context *context, const unsigned char *data,
	std::uint32_t length)
{
    DigestBlockUpdate<Md5Context, Md5TransformBlocks>(context, data, length);
}

/*
 *----------------------------------------------------------------------
 *
 * Md5Final --
 *
 *	Pads the message (a byte 80 hex, zero bytes up to 56 modulo 64, the
 *	bit count as it stood before padding, low word first, little-endian)
 *	and writes the digest.
 *
 * Results:
 *	The 16 digest bytes in digest.
 *
 * Side effects:
 *	Leaves the padded context behind: apply it to a copy of a context
 *	that must live on.
 *
 *----------------------------------------------------------------------
 */

void
Md5Final(unsigned char digest[16], Md5Context *context)
{
    DigestBlockPad<Md5Context, Md5TransformBlocks, false>(context);
    for (int i = 0; i < 4; i++) {
	StoreLe32(digest + 4 * i, context->state[i]);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Md5FreeIntRep --
 *
 *	Releases the context of a value that is freed or converted.
 *
 *----------------------------------------------------------------------
 */

static void
Md5FreeIntRep(Tcl_Obj *objPtr)
{
    delete (Md5Context *) objPtr->internalRep.otherValuePtr;
    objPtr->internalRep.otherValuePtr = nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * Md5DupIntRep --
 *
 *	Gives a duplicate its own copy of the source's context.
 *
 *----------------------------------------------------------------------
 */

static void
Md5DupIntRep(Tcl_Obj *srcPtr, Tcl_Obj *dupPtr)
{
    auto *copy = new Md5Context;

    std::memcpy(copy, srcPtr->internalRep.otherValuePtr, sizeof(*copy));
    dupPtr->internalRep.otherValuePtr = copy;
    dupPtr->typePtr = &md5ContextType;
}

/*
 *----------------------------------------------------------------------
 *
 * Md5UpdateString --
 *
 *	Makes the string form: the digest of everything fed so far, as the
 *	string form of a byte array of the 16 digest bytes. The context
 *	itself is finished only in a copy and lives on.
 *
 *----------------------------------------------------------------------
 */

static void
Md5UpdateString(Tcl_Obj *objPtr)
{
    Md5Context local = *(const Md5Context *) objPtr->internalRep.otherValuePtr;
    unsigned char digest[MD5_DIGEST_SIZE];

    Md5Final(digest, &local);
    Tcl_Obj *bytesObj = Tcl_NewByteArrayObj(digest, MD5_DIGEST_SIZE);
    Tcl_IncrRefCount(bytesObj);
    int length = 0;
    const char *text = Tcl_GetStringFromObj(bytesObj, &length);
    objPtr->bytes = Tcl_Alloc((unsigned) length + 1);
    std::memcpy(objPtr->bytes, text, (std::size_t) length + 1);
    objPtr->length = length;
    Tcl_DecrRefCount(bytesObj);
}

/*
 *----------------------------------------------------------------------
 *
 * Md5SetFromAny --
 *
 *	Refuses every conversion: a context exists only in values the
 *	command made.
 *
 * Results:
 *	TCL_ERROR with the fixed message as the interpreter result.
 *
 *----------------------------------------------------------------------
 */

static int
Md5SetFromAny(Tcl_Interp *interp, Tcl_Obj *)
{
    if (interp != nullptr) {
	Tcl_SetStringObj(Tcl_GetObjResult(interp), MD5_NOT_CONTEXT_MSG, -1);
    }
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * Md5ObjCmd --
 *
 *	The md5 command: md5 data ?context?. Feeds the data's bytes to the
 *	given context value (to a copy of it when the value is shared) or
 *	to a new one.
 *
 * Results:
 *	TCL_OK with the updated context value as the result; TCL_ERROR for
 *	a wrong argument count or a context argument of another type.
 *
 * Side effects:
 *	May advance the context of an unshared context argument in place.
 *
 *----------------------------------------------------------------------
 */

static int
Md5ObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2 || objc > 3) {
	Tcl_WrongNumArgs(interp, 1, objv, MD5_USAGE);
	return TCL_ERROR;
    }

    Tcl_Obj *contextObj;
    if (objc == 3) {
	contextObj = objv[2];
	if (contextObj->typePtr != &md5ContextType) {
	    return Md5SetFromAny(interp, contextObj);
	}
	/*
	 * The data word may be this very value; reading it as bytes would
	 * then free the context being fed, so it counts as shared.
	 */
	if (Tcl_IsShared(contextObj) || objv[1] == contextObj) {
	    contextObj = Tcl_DuplicateObj(contextObj);
	}
    } else {
	auto *context = new Md5Context;

	Md5Init(context);
	contextObj = Tcl_NewObj();
	Tcl_InvalidateStringRep(contextObj);
	contextObj->internalRep.otherValuePtr = context;
	contextObj->typePtr = &md5ContextType;
    }

    int length = 0;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[1], &length);
    Md5Update((Md5Context *) contextObj->internalRep.otherValuePtr, bytes,
	    (std::uint32_t) length);
    Tcl_InvalidateStringRep(contextObj);
    Tcl_SetObjResult(interp, contextObj);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * Md5CmdInit --
 *
 *	Creates the md5 command.
 *
 * Results:
 *	TCL_OK.
 *
 * Side effects:
 *	Creates a command.
 *
 *----------------------------------------------------------------------
 */

int
Md5CmdInit(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, CMD_MD5, Md5ObjCmd, nullptr, nullptr);
    return TCL_OK;
}
