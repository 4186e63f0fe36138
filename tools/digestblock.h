/*
 * digestblock.h --
 *
 *	The block handling the SHA-1 and MD5 digests share. Both compress
 *	64-byte blocks, count the message in bits modulo 2^64 (two words in
 *	the context), buffer only a partial block and pad the message the
 *	same way; they differ in the compression function, given here as a
 *	template argument so that it is called directly, and in the byte
 *	order of the bit count appended by the padding.
 */

#ifndef CAPSULE_TOOLS_DIGESTBLOCK_H
#define CAPSULE_TOOLS_DIGESTBLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/* Compresses count consecutive 64-byte blocks into the chaining value. */
typedef void DigestCompressProc(std::uint32_t *state,
	const unsigned char *blocks, std::size_t count);

/*
 *----------------------------------------------------------------------
 *
 * DigestBlockUpdate --
 *
 *	Adds length bytes to a digest whose context has the members state,
 *	countLow, countHigh and buffer[64]. Whole blocks are compressed
 *	straight from the caller's bytes, all in one call of Compress; only
 *	a partial block is buffered.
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

template <typename Context, DigestCompressProc *Compress>
inline void
DigestBlockUpdate(Context *context, const unsigned char *data,
	std::uint32_t length)
{
    if (length == 0) {
	return;
    }
    std::uint32_t used = (context->countLow >> 3) & 63;
    std::uint64_t bits = (std::uint64_t) length << 3;
    std::uint32_t low = context->countLow + (std::uint32_t) bits;

    context->countHigh += (std::uint32_t) (bits >> 32)
	    + (low < context->countLow ? 1u : 0u);
    context->countLow = low;

    if (used != 0) {
	std::uint32_t room = 64 - used;

	if (length < room) {
	    std::memcpy(context->buffer + used, data, length);
	    return;
	}
	std::memcpy(context->buffer + used, data, room);
	Compress(context->state, context->buffer, 1);
	data += room;
	length -= room;
    }
    if (length >= 64) {
	Compress(context->state, data, length / 64);
	data += length & ~63u;
	length &= 63;
    }
    if (length != 0) {
	std::memcpy(context->buffer, data, length);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * DigestBlockPad --
 *
 *	Pads the message: a byte 80 hex, zero bytes up to 56 modulo 64,
 *	then the bit count as it stood before padding, eight bytes most
 *	significant first when bigEndian, else least significant first.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Compresses the last blocks: the chaining value in *context is the
 *	digest.
 *
 *----------------------------------------------------------------------
 */

template <typename Context, DigestCompressProc *Compress, bool bigEndian>
inline void
DigestBlockPad(Context *context)
{
    static const unsigned char padding[64] = {0x80};
    unsigned char count[8];
    std::uint64_t bits = ((std::uint64_t) context->countHigh << 32)
	    | context->countLow;

    for (int i = 0; i < 8; i++) {
	count[bigEndian ? 7 - i : i] = (unsigned char) (bits >> (8 * i));
    }
    std::uint32_t used = (context->countLow >> 3) & 63;
    DigestBlockUpdate<Context, Compress>(context, padding,
	    used < 56 ? 56 - used : 120 - used);
    DigestBlockUpdate<Context, Compress>(context, count, 8);
}

#endif /* CAPSULE_TOOLS_DIGESTBLOCK_H */
