/*
 * lzma.h --
 *
 *	A resumable LZMA decoder for the data of LZMA-compressed archive
 *	members. The member data is framed as
 *
 *	    1 byte   properties: (pb * 5 + lp) * 9 + lc, at most 224
 *	    4 bytes  dictionary size, least significant byte first
 *	    rest     the range-coded stream (its first five bytes prime the
 *	             range decoder); no uncompressed-size field
 *
 *	The stream ends with the end marker or where the reader stops asking
 *	(the reader knows the member's size from its archive record).
 *
 *	LzmaDecode may stop whenever it runs out of input or output room,
 *	even in the middle of a symbol, and continues exactly there at the
 *	next call, in the manner of zlib's inflate. It never buffers: input is
 *	read straight from nextIn, output written straight to nextOut, and the
 *	dictionary ring is the only history. All state lives in the record;
 *	any number of records may be used side by side.
 *
 *	How a caller drives it:
 *
 *	  1. LzmaDecoderInit(&d); then set d.memberSize to the member's
 *	     decoded size when it is known (it caps the dictionary).
 *	  2. For each request: d.nextOut = buf; d.availOut = count (never
 *	     more than what is left of the member).
 *	  3. Whenever d.availIn is 0, point d.nextIn/d.availIn at the next
 *	     stretch of raw member data (the header bytes included: the first
 *	     stretch starts with the properties byte). Input not yet consumed
 *	     must not be replaced and must stay in place until consumed.
 *	  4. Call LzmaDecode(&d):
 *	       LZMA_DECODER_OK (0), d.availOut == 0: the request is filled.
 *	       LZMA_DECODER_OK, d.len == -1: the end marker was just decoded;
 *	           no more bytes will come (the next call returns END).
 *	       LZMA_DECODER_OK otherwise: d.availIn is 0; feed more input
 *	           (step 3) and call again. If there is no more input, the
 *	           member is truncated.
 *	       LZMA_DECODER_END (1): the stream ended at an earlier call.
 *	       LZMA_DECODER_ERROR (-1): undecodable data or no memory. The
 *	           failure is sticky: every later call returns -1 again.
 *	  5. LzmaDecoderFree(&d) when done. To decode again from the start:
 *	     LzmaDecoderFree, LzmaDecoderInit, and feed the data again.
 */

#ifndef CAPSULE_ARCHIVEFS_LZMA_H
#define CAPSULE_ARCHIVEFS_LZMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of LzmaDecode. */
#define LZMA_DECODER_OK		0
#define LZMA_DECODER_END	1
#define LZMA_DECODER_ERROR	(-1)

/* memberSize value meaning "size not known": the dictionary is not capped. */
#define LZMA_DECODER_SIZE_UNKNOWN	UINT64_MAX

/*
 * The decoder record. The caller sets nextIn/availIn, nextOut/availOut and
 * (once, before the first LzmaDecode) memberSize; everything else is the
 * decoder's own and is only read by callers, if at all.
 */
typedef struct LzmaDecoder {
    int step;			/* Where the next call continues. */
    int bitNextStep;		/* Continuation after a single bit. */
    int lengthNextStep;		/* Continuation after the length coder:
				 * 21 rep match, 22 simple match. */
    int treeNextStep;		/* Continuation after a bit tree: 20 length
				 * coder, 25 position slot. */
    uint32_t probsSize;		/* Bytes allocated for probs. */
    uint32_t dictionarySize;	/* Bytes of the dictionary ring: the header's
				 * dictionary size, capped at memberSize,
				 * at least 1. */
    const unsigned char *nextIn;/* Next input byte (caller sets; advanced). */
    uint32_t availIn;		/* Input bytes left at nextIn. */
    unsigned char *nextOut;	/* Next output byte (caller sets; advanced). */
    uint32_t availOut;		/* Room left at nextOut. */
    uint64_t totalPos;		/* Bytes decoded so far (a match counts
				 * whole once accepted); 64 bits, so that
				 * distances stay checkable past 4 GiB. */
    uint8_t previousByte;	/* Last byte decoded. */
    uint8_t matchByte;		/* Match byte of a matched literal, shifted
				 * left once for each bit used. */
    uint16_t *probBase;		/* Group of probabilities in use. */
    uint16_t *prob;		/* Probability of the single bit in hand. */
    int treeIndex;		/* Node index in a bit tree, from 1. */
    int posState;		/* totalPos & posStateMask at symbol start. */
    int counter;		/* Header bytes due, bits left, bit number. */
    int symbol;			/* Value being assembled. */
    int scratch;		/* Last bit, tree bit count, or the header's
				 * dictionary size while it is read. */
    int lc;			/* Literal context bits. */
    int lzmaState;		/* The LZMA state, 0-11. */
    int previousIsMatch;	/* 1 while the next literal is a matched one. */
    int len;			/* Match length; -1 after the end marker. */
    uint32_t rep0, rep1, rep2, rep3; /* Recent distances, 1-based. */
    uint32_t posStateMask;	/* 2^pb - 1. */
    uint32_t literalPosMask;	/* 2^lp - 1. */
    uint32_t dictionaryPos;	/* Ring index of the next decoded byte. */
    uint32_t range;		/* Range decoder: range. */
    uint32_t code;		/* Range decoder: code. */
    unsigned char *dictionary;	/* The ring, from malloc. */
    uint16_t *probs;		/* The probabilities, from malloc. */
    uint64_t memberSize;	/* Decoded size of the member, or
				 * LZMA_DECODER_SIZE_UNKNOWN (set by the
				 * caller after LzmaDecoderInit). */
} LzmaDecoder;

/*
 *----------------------------------------------------------------------
 * LzmaDecoderInit --
 *
 *	Prepares a record for a new stream: every field zero, the four
 *	distances 1, range 0xFFFFFFFF, memberSize unknown. The record's
 *	memory needs no preparation.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Arrays the record referred to are forgotten, not freed: a record
 *	that has decoded goes through LzmaDecoderFree first.
 *----------------------------------------------------------------------
 */
void	LzmaDecoderInit(LzmaDecoder *decoder);

/*
 *----------------------------------------------------------------------
 * LzmaDecode --
 *
 *	Decodes from nextIn/availIn into nextOut/availOut for as long as it
 *	can, reading the header first. Stops when the input runs out, when
 *	the output room is used up (without decoding ahead), or after the
 *	end marker.
 *
 * Results:
 *	LZMA_DECODER_OK: stopped, can be continued (availIn is 0, or
 *	availOut is 0, or len is -1 because this call decoded the end
 *	marker). LZMA_DECODER_END: the end marker was decoded by an earlier
 *	call; nothing is read, written or changed. LZMA_DECODER_ERROR: bad
 *	header, a distance reaching before the first byte or beyond the
 *	dictionary, or no memory.
 *
 * Side effects:
 *	Advances nextIn/availIn and nextOut/availOut; allocates the
 *	probabilities and the dictionary while reading the header. On
 *	failure every field keeps the value it had when the call began
 *	(nothing consumed, nothing produced), except that the record is
 *	marked failed so that every later call fails too; arrays allocated
 *	by the failing call are freed. The output buffer may hold bytes
 *	written by a failing call.
 *----------------------------------------------------------------------
 */
int	LzmaDecode(LzmaDecoder *decoder);

/*
 *----------------------------------------------------------------------
 * LzmaDecoderFree --
 *
 *	Frees the record's dictionary and probabilities, where set, and
 *	clears both pointers (a second call does no harm).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The record must be discarded or given to LzmaDecoderInit before any
 *	other use.
 *----------------------------------------------------------------------
 */
void	LzmaDecoderFree(LzmaDecoder *decoder);

#ifdef __cplusplus
}
#endif

#endif /* CAPSULE_ARCHIVEFS_LZMA_H */
