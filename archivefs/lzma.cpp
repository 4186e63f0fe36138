/*
 * lzma.cpp --
 *
 *	The resumable LZMA decoder of LZMA-compressed archive members: range
 *	decoder, 12-state machine, literal, length and distance coders and
 *	four repeated distances, decoded bit for bit the standard way.
 *
 *	LzmaDecode is one state machine. Each call copies the record into
 *	locals, jumps to the step where the last call stopped and runs from
 *	step to step until it lacks an input byte (only ever inside the
 *	normalisation that follows a bit) or output room. Then it stores the
 *	locals back and returns. The range decoder normalises after each bit,
 *	so a call never stops inside a bit, only between bits; everything a
 *	resumed call needs (the bit, the node index, the value being built)
 *	is in the record by then.
 *
 *	Steps at which a call may stop, and what each resumes:
 *
 *	   0  properties byte            1  dictionary-size bytes
 *	   2  start of a symbol (output room used up)
 *	   3  range-coder bytes          5  normalisation after a single bit
 *	  12  a direct distance bit     13  matched part of a matched literal
 *	  14  rest of a matched literal 15  plain literal
 *	  16  reverse bit tree          24  bit tree
 *	  26  literal to write          27  short-rep byte to write
 *	  28  match copy
 *
 *	The single-bit decodes continue at 6 (IsMatch), 7 (IsRep), 8
 *	(IsRepG0), 9 (IsRep0Long), 10 (IsRepG1), 11 (IsRepG2), 18 (Choice)
 *	and 19 (Choice2); bit trees at 20 (length) and 25 (position slot);
 *	the length coder at 21 (rep match) and 22 (simple match).
 *
 *	Most symbols take the fast loop instead (LzmaDecodeFast): at the
 *	start of a symbol (step 2), while at least the input of the longest
 *	symbol is left and there is output room, it decodes whole symbols
 *	with their match copies, without a test for the end of the input and
 *	without resumption state, its bits selected rather than branched on
 *	where they are close to random. It hands the locals back at a
 *	symbol's start, or with the rest of a match copy for step 28, so a
 *	call moves between the two paths freely and stops only in the steps.
 */

#include "archivefs/lzma.h"

#include <cstdlib>
#include <cstring>

namespace {

/* Range coder. */
constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kBitModelTotal = 1u << 11;
constexpr int kNumMoveBits = 5;
constexpr uint16_t kProbInit = kBitModelTotal / 2;

/* Groups of the probability array. */
constexpr uint32_t kIsMatch = 0;
constexpr uint32_t kIsRep = 192;
constexpr uint32_t kIsRepG0 = 204;
constexpr uint32_t kIsRepG1 = 216;
constexpr uint32_t kIsRepG2 = 228;
constexpr uint32_t kIsRep0Long = 240;
constexpr uint32_t kPosSlot = 432;
constexpr uint32_t kSpecialPos = 688;
constexpr uint32_t kAlign = 802;
constexpr uint32_t kLenCoder = 818;
constexpr uint32_t kRepLenCoder = 1332;
constexpr uint32_t kLiteral = 1846;
constexpr uint32_t kLiteralCoderSize = 768;

/* Entries of a length coder. */
constexpr uint32_t kLenChoice = 0;
constexpr uint32_t kLenChoice2 = 1;
constexpr uint32_t kLenLow = 2;
constexpr uint32_t kLenMid = 130;
constexpr uint32_t kLenHigh = 258;

constexpr int kMaxProperties = 224;

/*
 * Input one symbol can take at most, which lets the fast path decode a
 * whole symbol without looking for the end of the input. A probability
 * bit narrows the range by at most 2048/31 (probabilities stay within
 * 31 to 2017), about 6.05 bits, and a direct bit by 1 bit. The longest
 * symbol, a simple match of the longest length with a slot-63 distance,
 * has 22 probability bits and 26 direct bits: at most 159.1 bits. Each
 * normalisation takes one byte and gives back 8 bits, and the range lies
 * between 2^24 and 2^32 at both ends of the symbol, so a symbol takes at
 * most (8 + 159.1) / 8, that is 20, bytes.
 */
constexpr long kFastInputMin = 20;
constexpr int kEndOfStream = -1;	/* len once the end marker is in. */

/*
 * Step of a record whose last call failed. Every later call fails at
 * once: the probabilities, the ring and the caller's output already hold
 * what the failing call wrote, so resuming from the restored fields
 * would decode garbage.
 */
constexpr int kStepFailed = 99;

} // namespace

#if defined(__GNUC__)
#define LZMA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define LZMA_UNLIKELY(x) (x)
#endif

/*
 * Asks for a loop of at most n rounds to be unrolled. Only for gcc: clang
 * compiles the unrolled state machine into slower code than the loops.
 */
#if defined(__GNUC__) && !defined(__clang__)
#define LZMA_PRAGMA(x) _Pragma(#x)
#define LZMA_UNROLL(n) LZMA_PRAGMA(GCC unroll n)
#else
#define LZMA_UNROLL(n)
#endif

/*
 * Decodes one bit with probability *p into 'bit' (no normalisation).
 */
#define LZMA_BIT(p)							\
    do {								\
	uint32_t prob_ = *(p);						\
	uint32_t bound_ = (range >> 11) * prob_;			\
	if (code < bound_) {						\
	    range = bound_;						\
	    *(p) = (uint16_t) (prob_ + ((kBitModelTotal - prob_) >> kNumMoveBits)); \
	    bit = 0;							\
	} else {							\
	    range -= bound_;						\
	    code -= bound_;						\
	    *(p) = (uint16_t) (prob_ - (prob_ >> kNumMoveBits));	\
	    bit = 1;							\
	}								\
    } while (0)

/*
 * The normalisation after a bit; without an input byte the call stops at
 * stopStep, to redo this normalisation when resumed.
 */
#define LZMA_NORMALIZE(stopStep)					\
    if (range < kTopValue) {						\
	if (LZMA_UNLIKELY(in == inEnd)) {				\
	    step = (stopStep);						\
	    goto stop;							\
	}								\
	range <<= 8;							\
	code = (code << 8) | *in++;					\
    }

/*
 * A single-bit decode with probability p, continuing at nextStep (the
 * label right after the macro). Stops at step 5 without an input byte.
 */
#define LZMA_SINGLE_BIT(p, nextStep)					\
    prob = (p);								\
    LZMA_BIT(prob);							\
    if (range < kTopValue) {						\
	if (LZMA_UNLIKELY(in == inEnd)) {				\
	    scratch = bit;						\
	    bitNextStep = (nextStep);					\
	    step = 5;							\
	    goto stop;							\
	}								\
	range <<= 8;							\
	code = (code << 8) | *in++;					\
    }

/*
 * A bit tree of nbits bits over the group at base; the result goes to
 * symbol and decoding goes on after the macro (step nextStep). Stops at
 * step 24 without an input byte, where the tree is finished by the
 * generic loop at step24.
 */
#define LZMA_TREE(base, nbits, nextStep)				\
    probBase = (base);							\
    treeIndex = 1;							\
    LZMA_UNROLL(8)							\
    for (int k_ = 0; k_ < (nbits); k_++) {				\
	LZMA_BIT(probBase + treeIndex);					\
	treeIndex = (treeIndex << 1) | bit;				\
	if (range < kTopValue) {					\
	    if (LZMA_UNLIKELY(in == inEnd)) {				\
		scratch = (nbits);					\
		treeNextStep = (nextStep);				\
		step = 24;						\
		goto stop;						\
	    }								\
	    range <<= 8;						\
	    code = (code << 8) | *in++;					\
	}								\
    }									\
    symbol = treeIndex - (1u << (nbits))

/*
 * One bit of a matched literal. While the bits agree with the match byte,
 * offset is 0x100 and selects the matched coders; the first differing bit
 * clears it and the remaining bits use the plain coders. Stops at step 13
 * (still matching) or 14 without an input byte.
 */
#define LZMA_MATCHED_BIT()						\
    matchByte <<= 1;							\
    matchBit = matchByte & offset;					\
    LZMA_BIT(probBase + offset + matchBit + symbol);			\
    symbol = (symbol << 1) | bit;					\
    offset &= matchBit ^ (bit - 1);					\
    LZMA_NORMALIZE(offset ? 13 : 14)

/*
 * One bit of a reverse bit tree over probBase: bit number 'counter' of
 * symbol. Stops at step 16 without an input byte.
 */
#define LZMA_REVERSE_BIT()						\
    LZMA_BIT(probBase + treeIndex);					\
    treeIndex = (treeIndex << 1) | bit;					\
    symbol |= bit << counter;						\
    counter++;								\
    LZMA_NORMALIZE(16)

/*
 * The fast path's parts: no test for the end of the input (the symbol's
 * input is there) and nothing kept for a resumption.
 */

/* The normalisation after a bit. */
#define LZMA_FAST_NORMALIZE()						\
    if (range < kTopValue) {						\
	range <<= 8;							\
	code = (code << 8) | *in++;					\
    }

/*
 * The bits of literals and bit trees are close to random, so their
 * outcome is selected rather than branched on: both outcomes are
 * computed (range and code, the updated probability, and the next node's
 * probability, loaded before the bit is known) and one is kept, setting
 * 'bit'. On x86 the selection is made with cmov, whose short chain from
 * one bit to the next is what these bits' time is made of (compilers
 * tend to turn such selections back into branches); elsewhere with
 * masks. range := bound, code, zero (the probability after a 0) and
 * next0 (the next probability after a 0) become the outcome's values.
 */
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define LZMA_FAST_SELECT(bound, zero, one, rangeOne, codeOne, next0, next1) \
    __asm__ ("cmpl %[b], %[c]\n\t"					\
	    "cmovael %[r1], %[b]\n\t"					\
	    "cmovael %[c1], %[c]\n\t"					\
	    "cmovael %[o], %[z]\n\t"					\
	    "cmovael %[n1], %[n0]\n\t"					\
	    "setae %b[bit]"						\
	    : [b] "+r" (bound), [c] "+r" (code), [z] "+r" (zero),	\
	      [n0] "+r" (next0), [bit] "+q" (bit)			\
	    : [r1] "rm" (rangeOne), [c1] "rm" (codeOne), [o] "rm" (one),	\
	      [n1] "rm" (next1)						\
	    : "cc");							\
    range = bound
#else
#define LZMA_FAST_SELECT(bound, zero, one, rangeOne, codeOne, next0, next1) \
    do {								\
	bit = code >= bound;						\
	uint32_t mask_ = 0u - bit;					\
	range = bound ^ ((bound ^ rangeOne) & mask_);			\
	code = code ^ ((code ^ codeOne) & mask_);			\
	zero = zero ^ ((zero ^ one) & mask_);				\
	next0 = next0 ^ ((next0 ^ next1) & mask_);			\
    } while (0)
#endif

/*
 * One selected bit with probability entry p whose value is prob; next0
 * and next1 are the next probabilities after a 0 and after a 1, next0
 * holding the one chosen afterwards. Normalised.
 */
#define LZMA_FAST_SELECTED_BIT(p, prob, next0, next1)			\
    do {								\
	uint32_t bound_ = (range >> 11) * (prob);			\
	uint32_t zero_ = (prob) + ((kBitModelTotal - (prob)) >> kNumMoveBits); \
	uint32_t one_ = (prob) - ((prob) >> kNumMoveBits);		\
	uint32_t rangeOne_ = range - bound_, codeOne_ = code - bound_;	\
	bit = 0;							\
	LZMA_FAST_SELECT(bound_, zero_, one_, rangeOne_, codeOne_,	\
		next0, next1);						\
	*(p) = (uint16_t) zero_;					\
	LZMA_FAST_NORMALIZE();						\
    } while (0)

/* A selected bit with probability *p into 'bit', normalised. */
#define LZMA_FAST_BIT(p)						\
    do {								\
	uint16_t *at_ = (p);						\
	uint32_t prob_ = *at_, none_ = 0;				\
	LZMA_FAST_SELECTED_BIT(at_, prob_, none_, none_);		\
    } while (0)

/* A bit that decides what follows: decoded with a branch. */
#define LZMA_FAST_BRANCH_BIT(p)						\
    LZMA_BIT(p);							\
    LZMA_FAST_NORMALIZE()

/*
 * A bit tree of nbits bits over base; the result goes to symbol. Both
 * children of a node are loaded while its bit is decoded.
 */
#define LZMA_FAST_TREE(base, nbits)					\
    do {								\
	uint16_t *tree_ = (base);					\
	uint32_t index_ = 1;						\
	uint32_t prob_ = tree_[1];					\
	LZMA_UNROLL(8)							\
	for (int k_ = 0; k_ < (nbits); k_++) {				\
	    uint32_t next0_ = 0, next1_ = 0;				\
	    if (k_ + 1 < (nbits)) {					\
		next0_ = tree_[2 * index_];				\
		next1_ = tree_[2 * index_ + 1];				\
	    }								\
	    LZMA_FAST_SELECTED_BIT(tree_ + index_, prob_, next0_, next1_); \
	    index_ = (index_ << 1) | bit;				\
	    prob_ = next0_;						\
	}								\
	symbol = index_ - (1u << (nbits));				\
    } while (0)

/* A reverse bit tree of nbits (1 to 5) bits over base, added to rep0. */
#define LZMA_FAST_REVERSE_TREE(base, nbits)				\
    do {								\
	uint16_t *tree_ = (base);					\
	uint32_t index_ = 1;						\
	for (uint32_t k_ = 0; k_ < (nbits); k_++) {			\
	    LZMA_FAST_BIT(tree_ + index_);				\
	    index_ = (index_ << 1) | bit;				\
	    rep0 += bit << k_;						\
	}								\
    } while (0)

/* The length coder over base: len 0-271 (the match is len + 2). */
#define LZMA_FAST_LENGTH(base)						\
    do {								\
	uint16_t *coder_ = (base);					\
	LZMA_FAST_BRANCH_BIT(coder_ + kLenChoice);			\
	if (bit == 0) {							\
	    LZMA_FAST_TREE(coder_ + kLenLow + posState * 8, 3);		\
	    len = symbol;						\
	} else {							\
	    LZMA_FAST_BRANCH_BIT(coder_ + kLenChoice2);			\
	    if (bit == 0) {						\
		LZMA_FAST_TREE(coder_ + kLenMid + posState * 8, 3);	\
		len = 8 + symbol;					\
	    } else {							\
		LZMA_FAST_TREE(coder_ + kLenHigh, 8);			\
		len = 16 + symbol;					\
	    }								\
	}								\
    } while (0)

/* The literal coder of the next byte. */
#define LZMA_LITERAL_CODER()						\
    (probs + kLiteral + kLiteralCoderSize				\
	    * ((((uint32_t) totalPos & literalPosMask) << lc)		\
		+ (previousByte >> (8 - lc))))

/*
 * Copies n bytes between two ranges that do not overlap. Matches are
 * mostly short: up to 16 bytes are moved with two loads and two stores
 * that overlap in the middle, without a call.
 */
static inline void
LzmaCopy(unsigned char *to, const unsigned char *from, uint32_t n)
{
    if (n > 16) {
	std::memcpy(to, from, n);
    } else if (n >= 8) {
	uint64_t head, tail;
	std::memcpy(&head, from, 8);
	std::memcpy(&tail, from + n - 8, 8);
	std::memcpy(to, &head, 8);
	std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
	uint32_t head, tail;
	std::memcpy(&head, from, 4);
	std::memcpy(&tail, from + n - 4, 4);
	std::memcpy(to, &head, 4);
	std::memcpy(to + n - 4, &tail, 4);
    } else {
	unsigned char first = from[0], middle = from[n / 2], last = from[n - 1];
	to[0] = first;
	to[n / 2] = middle;
	to[n - 1] = last;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaDecoderInit --
 *
 *	Sets the record to the start of a stream.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Every field is overwritten; arrays it referred to are forgotten.
 *
 *----------------------------------------------------------------------
 */

void
LzmaDecoderInit(
    LzmaDecoder *decoder)
{
    std::memset(decoder, 0, sizeof(*decoder));
    decoder->rep0 = decoder->rep1 = decoder->rep2 = decoder->rep3 = 1;
    decoder->range = 0xFFFFFFFFu;
    decoder->memberSize = LZMA_DECODER_SIZE_UNKNOWN;
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaDecoderFree --
 *
 *	Releases the dictionary and the probabilities of a record.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	The arrays are freed and their pointers cleared, so a second call
 *	does no harm.
 *
 *----------------------------------------------------------------------
 */

void
LzmaDecoderFree(
    LzmaDecoder *decoder)
{
    std::free(decoder->dictionary);
    std::free(decoder->probs);
    decoder->dictionary = nullptr;
    decoder->probs = nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaByteBack --
 *
 *	The byte rep0 places before dictPos in the ring (rep0 is at most
 *	dictSize).
 *
 * Results:
 *	The byte.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static inline uint32_t
LzmaByteBack(const unsigned char *dict, uint32_t dictSize, uint32_t dictPos,
	uint32_t rep0)
{
    return dict[dictPos >= rep0 ? dictPos - rep0 : dictPos - rep0 + dictSize];
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaPutByte --
 *
 *	Writes one decoded byte to the ring and to the output.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances *dictPosPtr (wrapping at dictSize) and *outPtr.
 *
 *----------------------------------------------------------------------
 */

static inline void
LzmaPutByte(unsigned char *dict, uint32_t dictSize, uint32_t *dictPosPtr,
	unsigned char **outPtr, uint32_t b)
{
    uint32_t dictPos = *dictPosPtr;

    *(*outPtr)++ = (unsigned char) b;
    dict[dictPos] = (unsigned char) b;
    if (++dictPos == dictSize) {
	dictPos = 0;
    }
    *dictPosPtr = dictPos;
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaUseRep --
 *
 *	Makes the repeated distance number which (1, 2 or 3) the newest:
 *	it moves to rep0, and the distances before it move down one place.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Rotates *rep0 to *rep3.
 *
 *----------------------------------------------------------------------
 */

static inline void
LzmaUseRep(uint32_t which, uint32_t *rep0, uint32_t *rep1, uint32_t *rep2,
	uint32_t *rep3)
{
    uint32_t distance = which == 1 ? *rep1 : which == 2 ? *rep2 : *rep3;

    if (which == 3) {
	*rep3 = *rep2;
    }
    if (which >= 2) {
	*rep2 = *rep1;
    }
    *rep1 = *rep0;
    *rep0 = distance;
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaCopyMatch --
 *
 *	Copies as much of the *lenPtr bytes left of a match at distance
 *	rep0 as the output room allows (there is room for at least one
 *	byte) from the ring to the ring at *dictPosPtr and to *outPtr.
 *
 * Results:
 *	The last byte copied.
 *
 * Side effects:
 *	Writes the ring and the output; advances *dictPosPtr (wrapping at
 *	dictSize) and *outPtr, and takes the bytes copied off *lenPtr.
 *
 *----------------------------------------------------------------------
 */

static inline uint32_t
LzmaCopyMatch(unsigned char *dict, uint32_t dictSize, uint32_t *dictPosPtr,
	uint32_t rep0, unsigned char **outPtr, unsigned char *outEnd,
	uint32_t *lenPtr)
{
    unsigned char *out = *outPtr;
    uint32_t n = (uint32_t) (outEnd - out);
    if (n > *lenPtr) {
	n = *lenPtr;
    }
    *lenPtr -= n;
    *outPtr = out + n;
    uint32_t dictPos = *dictPosPtr;
    uint32_t src = dictPos - rep0;
    unsigned char b = 0;

    if (dictPos < rep0) {
	src += dictSize;
    }
    if (n <= dictSize - src && n <= dictSize - dictPos) {
	/*
	 * No wrap in the ring: block copies into the ring and out when
	 * source and target are apart, else a forward byte copy (a
	 * distance shorter than the match repeats bytes this copy
	 * writes).
	 */

	unsigned char *to = dict + dictPos;
	const unsigned char *from = dict + src;
	uint32_t gap = src < dictPos ? rep0 : src - dictPos;
	if (gap >= n) {
	    LzmaCopy(to, from, n);
	    LzmaCopy(out, from, n);
	} else {
	    for (uint32_t i = 0; i < n; i++) {
		b = from[i];
		to[i] = b;
		out[i] = b;
	    }
	}
	dictPos += n;
	if (dictPos == dictSize) {
	    dictPos = 0;
	}
	b = to[n - 1];
    } else {
	for (uint32_t i = 0; i < n; i++) {
	    b = dict[src];
	    if (++src == dictSize) {
		src = 0;
	    }
	    dict[dictPos] = b;
	    if (++dictPos == dictSize) {
		dictPos = 0;
	    }
	    *out++ = b;
	}
    }
    *dictPosPtr = dictPos;
    return b;
}

/*
 * The fields the fast loop works on, handed over from LzmaDecode's
 * locals and back. inLimit is the last place where a symbol may start.
 */
struct LzmaFast {
    const unsigned char *in;
    const unsigned char *inLimit;
    unsigned char *out;
    unsigned char *outEnd;
    uint16_t *probs;
    unsigned char *dict;
    uint32_t dictSize, dictPos;
    uint64_t totalPos;
    uint32_t range, code;
    uint32_t rep0, rep1, rep2, rep3;
    uint32_t state, posState, posStateMask, literalPosMask, lc;
    uint32_t previousByte, previousIsMatch;
    uint32_t len;		/* bytes of the last match still to copy */
};

/* Results of LzmaDecodeFast. */
enum { LZMA_FAST_MORE, LZMA_FAST_END, LZMA_FAST_ERROR };

/*
 *----------------------------------------------------------------------
 *
 * LzmaDecodeFast --
 *
 *	The fast loop: decodes whole symbols, literals and matches with
 *	their copies, while a symbol's input is there (in <= inLimit) and
 *	there is output room, with no test for the end of the input and no
 *	resumption state; bits that are close to random are selected
 *	rather than branched on. It stops at a symbol's start, or after a
 *	match copy cut short by the output room (len then holds what is
 *	left, for step 28).
 *
 * Results:
 *	LZMA_FAST_MORE when it stopped as above, LZMA_FAST_END after the
 *	end marker, LZMA_FAST_ERROR for a distance that reaches before the
 *	first byte or beyond the ring (*f then holds nothing of use).
 *
 * Side effects:
 *	Advances the fields of *f, writes the ring and the output, updates
 *	the probabilities.
 *
 *----------------------------------------------------------------------
 */

static int
LzmaDecodeFast(LzmaFast *f)
{
    const unsigned char *in = f->in;
    const unsigned char *const inLimit = f->inLimit;
    unsigned char *out = f->out;
    unsigned char *const outEnd = f->outEnd;
    uint16_t *const probs = f->probs;
    unsigned char *const dict = f->dict;
    const uint32_t dictSize = f->dictSize;
    uint32_t dictPos = f->dictPos;
    uint64_t totalPos = f->totalPos;
    uint32_t range = f->range;
    uint32_t code = f->code;
    uint32_t rep0 = f->rep0, rep1 = f->rep1, rep2 = f->rep2, rep3 = f->rep3;
    uint32_t state = f->state;
    uint32_t posState = f->posState;
    const uint32_t posStateMask = f->posStateMask;
    const uint32_t literalPosMask = f->literalPosMask;
    const uint32_t lc = f->lc;
    uint32_t previousByte = f->previousByte;
    uint32_t previousIsMatch = f->previousIsMatch;
    uint32_t len = 0;
    uint32_t bit = 0;
    uint32_t symbol = 0;
    int result = LZMA_FAST_MORE;

    do {
	posState = (uint32_t) totalPos & posStateMask;
	LZMA_FAST_BRANCH_BIT(probs + kIsMatch + state * 16 + posState);
	if (bit == 0) {
	    uint16_t *coder = LZMA_LITERAL_CODER();
	    symbol = 1;
	    if (previousIsMatch) {
		/* Matched literal, against the byte at distance rep0. */
		uint32_t matchByte = LzmaByteBack(dict, dictSize, dictPos,
			rep0);
		uint32_t offset = 0x100;
		LZMA_UNROLL(8)
		for (int k = 0; k < 8; k++) {
		    matchByte <<= 1;
		    uint32_t matchBit = matchByte & offset;
		    LZMA_FAST_BIT(coder + offset + matchBit + symbol);
		    symbol = (symbol << 1) | bit;
		    offset &= matchBit ^ (bit - 1);
		}
	    } else {
		LZMA_FAST_TREE(coder, 8);
		symbol |= 0x100;
	    }
	    state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
	    previousByte = symbol & 0xFF;
	    previousIsMatch = 0;
	    totalPos++;
	    LzmaPutByte(dict, dictSize, &dictPos, &out, previousByte);
	    continue;
	}

	previousIsMatch = 1;
	LZMA_FAST_BRANCH_BIT(probs + kIsRep + state);
	if (bit == 0) {
	    /* Simple match: the length, then the distance. */
	    rep3 = rep2;
	    rep2 = rep1;
	    rep1 = rep0;
	    state = state < 7 ? 7 : 10;
	    LZMA_FAST_LENGTH(probs + kLenCoder);
	    LZMA_FAST_TREE(probs + kPosSlot + 64 * (len < 3 ? len : 3), 6);
	    if (symbol < 4) {
		rep0 = symbol;
	    } else {
		uint32_t numBits = (symbol >> 1) - 1;
		rep0 = (2 | (symbol & 1)) << numBits;
		if (symbol < 14) {
		    LZMA_FAST_REVERSE_TREE(probs + kSpecialPos + rep0 - symbol
			    - 1, numBits);
		} else {
		    uint32_t direct = 0;
		    for (uint32_t k = numBits - 4; k > 0; k--) {
			range >>= 1;
			code -= range;
			bit = 0 - (code >> 31);	/* all ones when the bit is 0 */
			code += range & bit;
			direct = (direct << 1) + (bit + 1);
			LZMA_FAST_NORMALIZE();
		    }
		    rep0 += direct << 4;
		    LZMA_FAST_REVERSE_TREE(probs + kAlign, 4u);
		}
	    }
	    rep0 += 1;
	    if (rep0 == 0) {
		/* All ones in the distance wrapped it: the end marker. */
		result = LZMA_FAST_END;
		break;
	    }
	} else {
	    LZMA_FAST_BRANCH_BIT(probs + kIsRepG0 + state);
	    if (bit == 0) {
		LZMA_FAST_BRANCH_BIT(probs + kIsRep0Long + state * 16
			+ posState);
		if (bit == 0) {
		    /* Short rep: one byte at distance rep0. */
		    if (totalPos == 0) {
			result = LZMA_FAST_ERROR;
			break;
		    }
		    state = state < 7 ? 9 : 11;
		    previousByte = LzmaByteBack(dict, dictSize, dictPos, rep0);
		    totalPos++;
		    LzmaPutByte(dict, dictSize, &dictPos, &out, previousByte);
		    continue;
		}
	    } else {
		LZMA_FAST_BRANCH_BIT(probs + kIsRepG1 + state);
		uint32_t which = 1;
		if (bit == 1) {
		    LZMA_FAST_BRANCH_BIT(probs + kIsRepG2 + state);
		    which = 2 + bit;
		}
		LzmaUseRep(which, &rep0, &rep1, &rep2, &rep3);
	    }
	    LZMA_FAST_LENGTH(probs + kRepLenCoder);
	    state = state < 7 ? 8 : 11;
	}

	/* Match start and copy, as far as the output room goes. */
	if (rep0 > totalPos || rep0 > dictSize) {
	    result = LZMA_FAST_ERROR;
	    break;
	}
	len += 2;
	totalPos += len;
	previousByte = LzmaCopyMatch(dict, dictSize, &dictPos, rep0, &out,
		outEnd, &len);
	if (len > 0) {
	    break;
	}
    } while (out < outEnd && in <= inLimit);

    f->in = in;
    f->out = out;
    f->dictPos = dictPos;
    f->totalPos = totalPos;
    f->range = range;
    f->code = code;
    f->rep0 = rep0;
    f->rep1 = rep1;
    f->rep2 = rep2;
    f->rep3 = rep3;
    f->state = state;
    f->posState = posState;
    f->previousByte = previousByte;
    f->previousIsMatch = previousIsMatch;
    f->len = len;
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * LzmaDecode --
 *
 *	Decodes as much as the input and the output room allow, resuming
 *	where the last call stopped.
 *
 * Results:
 *	LZMA_DECODER_OK when it stopped for input or output room or has
 *	just decoded the end marker; LZMA_DECODER_END when an earlier call
 *	decoded the end marker; LZMA_DECODER_ERROR for undecodable data, a
 *	failed allocation, or a record whose earlier call failed.
 *
 * Side effects:
 *	Consumes input, writes output and the ring, updates the
 *	probabilities; allocates the arrays while reading the header. On
 *	failure the record keeps its fields but is marked failed, and the
 *	arrays this call allocated are freed.
 *
 *----------------------------------------------------------------------
 */

int
LzmaDecode(
    LzmaDecoder *decoder)
{
    if (decoder->len == kEndOfStream) {
	return LZMA_DECODER_END;
    }

    /*
     * The working copy: the hot fields in locals, the rest in w. Nothing
     * goes back to the record until the call stops.
     */

    LzmaDecoder w = *decoder;
    int step = w.step;
    int &bitNextStep = w.bitNextStep;
    int lengthNextStep = w.lengthNextStep;
    int &treeNextStep = w.treeNextStep;
    const unsigned char *in = w.nextIn;
    const unsigned char *const inEnd = in + w.availIn;
    unsigned char *out = w.nextOut;
    unsigned char *const outEnd = out + w.availOut;
    uint32_t range = w.range;
    uint32_t code = w.code;
    uint16_t *probs = w.probs;
    unsigned char *dict = w.dictionary;
    uint32_t dictSize = w.dictionarySize;
    uint32_t dictPos = w.dictionaryPos;
    uint64_t totalPos = w.totalPos;
    uint32_t rep0 = w.rep0;
    uint32_t &rep1 = w.rep1, &rep2 = w.rep2, &rep3 = w.rep3;
    uint32_t state = (uint32_t) w.lzmaState;
    uint32_t posState = (uint32_t) w.posState;
    uint32_t &posStateMask = w.posStateMask;
    uint32_t &literalPosMask = w.literalPosMask;
    int &lc = w.lc;
    uint32_t previousByte = w.previousByte;
    uint32_t matchByte = w.matchByte;
    uint32_t previousIsMatch = (uint32_t) w.previousIsMatch;
    uint16_t *probBase = w.probBase;
    uint16_t *&prob = w.prob;
    uint32_t treeIndex = (uint32_t) w.treeIndex;
    uint32_t treeLimit = 0;
    uint32_t counter = (uint32_t) w.counter;
    uint32_t symbol = (uint32_t) w.symbol;
    uint32_t scratch = (uint32_t) w.scratch;
    uint32_t len = (uint32_t) w.len;
    uint32_t bit = 0;
    uint32_t matchBit = 0;
    uint32_t offset = 0;

    switch (step) {
    case 0:  goto step0;
    case 1:  goto step1;
    case 2:  goto step2;
    case 3:  goto step3;
    case 5:  goto step5;
    case 12: goto step12;
    case 13:
	offset = 0x100;
	goto step13;
    case 14:
	offset = 0;
	goto step14;
    case 15: goto step15;
    case 16: goto step16;
    case 24: goto step24;
    case 26: goto step26;
    case 27: goto step27;
    case 28: goto step28;
    default: goto fail;
    }

    /*
     * Header: properties byte, dictionary size, range-coder bytes.
     */

  step0:
    if (in == inEnd) {
	step = 0;
	goto stop;
    }
    {
	uint32_t p = *in;
	if (p > kMaxProperties) {
	    goto fail;
	}
	in++;
	lc = (int) (p % 9);
	p /= 9;
	uint32_t lp = p % 5;
	uint32_t pb = p / 5;
	posStateMask = (1u << pb) - 1;
	literalPosMask = (1u << lp) - 1;
	uint32_t entries = kLiteral + (kLiteralCoderSize << (lc + (int) lp));
	probs = static_cast<uint16_t *>(std::malloc(entries * sizeof(uint16_t)));
	if (probs == nullptr) {
	    goto fail;
	}
	w.probsSize = entries * (uint32_t) sizeof(uint16_t);
	for (uint32_t i = 0; i < entries; i++) {
	    probs[i] = kProbInit;
	}
	counter = 0;
	scratch = 0;
    }

  step1:
    while (counter < 4) {
	if (in == inEnd) {
	    step = 1;
	    goto stop;
	}
	scratch |= (uint32_t) *in++ << (8 * counter);
	counter++;
    }
    {
	/*
	 * The ring never needs more bytes than the member has, and a
	 * dictionary size of 0 still gets a one-byte ring.
	 */

	uint64_t ring = scratch;
	if (ring > w.memberSize) {
	    ring = w.memberSize;
	}
	if (ring == 0) {
	    ring = 1;
	}
	dictSize = (uint32_t) ring;
	dict = static_cast<unsigned char *>(std::malloc(dictSize));
	if (dict == nullptr) {
	    goto fail;
	}
	counter = 5;
    }

  step3:
    while (counter > 0) {
	if (in == inEnd) {
	    step = 3;
	    goto stop;
	}
	code = (code << 8) | *in++;
	counter--;
    }

    /*
     * A symbol. The output room is looked at here, before any of the
     * symbol's bits: a call that has filled the output stops without
     * decoding ahead, so a stream without end marker that is read up to
     * its size never needs bytes past its end.
     */

  step2:
    if (out == outEnd) {
	step = 2;
	goto stop;
    }
    if (inEnd - in >= kFastInputMin) {
	LzmaFast f = {in, inEnd - kFastInputMin, out, outEnd, probs, dict,
		dictSize, dictPos, totalPos, range, code, rep0, rep1, rep2,
		rep3, state, posState, posStateMask, literalPosMask,
		(uint32_t) lc, previousByte, previousIsMatch, 0};
	int result = LzmaDecodeFast(&f);
	if (result == LZMA_FAST_ERROR) {
	    goto fail;
	}
	in = f.in;
	out = f.out;
	dictPos = f.dictPos;
	totalPos = f.totalPos;
	range = f.range;
	code = f.code;
	rep0 = f.rep0;
	rep1 = f.rep1;
	rep2 = f.rep2;
	rep3 = f.rep3;
	state = f.state;
	posState = f.posState;
	previousByte = f.previousByte;
	previousIsMatch = f.previousIsMatch;
	len = f.len;
	if (result == LZMA_FAST_END) {
	    len = (uint32_t) kEndOfStream;
	    goto stop;
	}
	if (len > 0) {
	    step = 28;		/* the rest of a match waits for room */
	    goto stop;
	}
	if (out == outEnd) {
	    step = 2;
	    goto stop;
	}
    }
    posState = (uint32_t) totalPos & posStateMask;
    LZMA_SINGLE_BIT(probs + kIsMatch + state * 16 + posState, 6);
  step6:
    if (bit == 0) {
	probBase = LZMA_LITERAL_CODER();
	state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
	symbol = 1;
	if (previousIsMatch) {
	    /* Matched literal, against the byte at distance rep0. */
	    matchByte = LzmaByteBack(dict, dictSize, dictPos, rep0);
	    offset = 0x100;
	    LZMA_UNROLL(8)
	    for (int k = 0; k < 8; k++) {
		LZMA_MATCHED_BIT();
	    }
	    goto literalDone;
	}

	/*
	 * Plain literal. The eight bits are unrolled (here and in the bit
	 * trees) so that each bit position has its own branch to predict.
	 */

	LZMA_UNROLL(8)
	for (int k = 0; k < 8; k++) {
	    LZMA_BIT(probBase + symbol);
	    symbol = (symbol << 1) | bit;
	    LZMA_NORMALIZE(15);
	}

      literalDone:
	previousByte = symbol & 0xFF;
	previousIsMatch = 0;
	goto writeLiteral;	/* room was checked at the symbol's start */

      step26:
	if (out == outEnd) {
	    step = 26;
	    goto stop;
	}
      writeLiteral:
	totalPos++;
	LzmaPutByte(dict, dictSize, &dictPos, &out, previousByte);
	goto step2;
    }

    /*
     * A match of some kind.
     */

    previousIsMatch = 1;
    LZMA_SINGLE_BIT(probs + kIsRep + state, 7);
  step7:
    if (bit == 0) {
	rep3 = rep2;
	rep2 = rep1;
	rep1 = rep0;
	state = state < 7 ? 7 : 10;
	probBase = probs + kLenCoder;
	lengthNextStep = 22;
	goto lengthCoder;
    }
    LZMA_SINGLE_BIT(probs + kIsRepG0 + state, 8);
  step8:
    if (bit == 0) {
	LZMA_SINGLE_BIT(probs + kIsRep0Long + state * 16 + posState, 9);
      step9:
	if (bit == 0) {
	    if (totalPos == 0) {
		goto fail;
	    }
	    state = state < 7 ? 9 : 11;
	    goto step27;
	}
    } else {
	LZMA_SINGLE_BIT(probs + kIsRepG1 + state, 10);
      step10:
	if (bit == 0) {
	    LzmaUseRep(1, &rep0, &rep1, &rep2, &rep3);
	} else {
	    LZMA_SINGLE_BIT(probs + kIsRepG2 + state, 11);
	  step11:
	    LzmaUseRep(2 + bit, &rep0, &rep1, &rep2, &rep3);
	}
    }
    probBase = probs + kRepLenCoder;
    lengthNextStep = 21;

    /*
     * Length coder over probBase: len 0-271 (the match is len + 2).
     */

  lengthCoder:
    LZMA_SINGLE_BIT(probBase + kLenChoice, 18);
  step18:
    if (bit == 0) {
	len = 0;
	LZMA_TREE(probBase + kLenLow + posState * 8, 3, 20);
    } else {
	LZMA_SINGLE_BIT(probBase + kLenChoice2, 19);
      step19:
	if (bit == 0) {
	    len = 8;
	    LZMA_TREE(probBase + kLenMid + posState * 8, 3, 20);
	} else {
	    len = 16;
	    LZMA_TREE(probBase + kLenHigh, 8, 20);
	}
    }

  step20:
    len += symbol;
    if (lengthNextStep == 21) {
	state = state < 7 ? 8 : 11;
	goto matchStart;
    }

    /* step 22: a simple match's distance, position slot first. */
    LZMA_TREE(probs + kPosSlot + 64 * (len < 3 ? len : 3), 6, 25);

  step25:
    if (symbol < 4) {
	rep0 = symbol + 1;
	goto matchStart;
    }
    {
	uint32_t numBits = (symbol >> 1) - 1;
	rep0 = (2 | (symbol & 1)) << numBits;
	if (symbol < 14) {
	    probBase = probs + kSpecialPos + rep0 - symbol - 1;
	    scratch = numBits;
	    goto reverseTree;
	}
	counter = numBits - 4;
	symbol = 0;
    }
    while (counter > 0) {
	/* Direct bits are close to random: decoded without a branch. */
	range >>= 1;
	code -= range;
	bit = 0 - (code >> 31);		/* all ones when the bit is 0 */
	code += range & bit;
	symbol = (symbol << 1) + (bit + 1);
	counter--;
      step12:
	LZMA_NORMALIZE(12);
    }
    rep0 += symbol << 4;
    probBase = probs + kAlign;
    scratch = 4;

    /*
     * Reverse bit tree of 'scratch' bits (1 to 5) over probBase, added to
     * rep0; entered by the bit count so that no loop exit is guessed.
     */

  reverseTree:
    treeIndex = 1;
    counter = 0;
    symbol = 0;
    switch (scratch) {
    case 5:
	LZMA_REVERSE_BIT();
	/* FALLTHRU */
    case 4:
	LZMA_REVERSE_BIT();
	/* FALLTHRU */
    case 3:
	LZMA_REVERSE_BIT();
	/* FALLTHRU */
    case 2:
	LZMA_REVERSE_BIT();
	/* FALLTHRU */
    default:
	LZMA_REVERSE_BIT();
    }
  reverseTreeDone:
    rep0 += symbol + 1;

    /*
     * Match start: the end marker (rep0 wrapped to 0), or a distance that
     * must lie within the decoded data and the ring.
     */

  matchStart:
    if (rep0 == 0) {
	len = (uint32_t) kEndOfStream;
	goto stop;
    }
    if (rep0 > totalPos || rep0 > dictSize) {
	goto fail;
    }
    len += 2;
    totalPos += len;

  step28:
    if (out == outEnd) {
	step = 28;
	goto stop;
    }
    previousByte = LzmaCopyMatch(dict, dictSize, &dictPos, rep0, &out, outEnd,
	    &len);
    if (len > 0) {
	step = 28;
	goto stop;
    }
    goto step2;

    /*
     * Short rep: one byte at distance rep0.
     */

  step27:
    if (out == outEnd) {
	step = 27;
	goto stop;
    }
    previousByte = LzmaByteBack(dict, dictSize, dictPos, rep0);
    totalPos++;
    LzmaPutByte(dict, dictSize, &dictPos, &out, previousByte);
    goto step2;

    /*
     * Resumed literals.
     */

  step13:
  step14:
    LZMA_NORMALIZE(step);
    while (symbol < 0x100) {
	LZMA_MATCHED_BIT();
    }
    goto literalDone;

  step15:
    LZMA_NORMALIZE(15);
    while (symbol < 0x100) {
	LZMA_BIT(probBase + symbol);
	symbol = (symbol << 1) | bit;
	LZMA_NORMALIZE(15);
    }
    goto literalDone;

    /*
     * Resumed reverse bit tree.
     */

  step16:
    LZMA_NORMALIZE(16);
    while (counter < scratch) {
	LZMA_REVERSE_BIT();
    }
    goto reverseTreeDone;

    /*
     * Resumed bit tree: 'scratch' bits over probBase, then on to the
     * length (20) or the position slot (25).
     */

  step24:
    LZMA_NORMALIZE(24);
    treeLimit = 1u << scratch;
    while (treeIndex < treeLimit) {
	LZMA_BIT(probBase + treeIndex);
	treeIndex = (treeIndex << 1) | bit;
	LZMA_NORMALIZE(24);
    }
    symbol = treeIndex - treeLimit;
    if (treeNextStep == 25) {
	goto step25;
    }
    goto step20;

    /*
     * Resumed normalisation after a single bit, then on to where that
     * bit is used.
     */

  step5:
    if (in == inEnd) {
	step = 5;
	goto stop;
    }
    range <<= 8;
    code = (code << 8) | *in++;
    bit = scratch;
    switch (bitNextStep) {
    case 6:  goto step6;
    case 7:  goto step7;
    case 8:  goto step8;
    case 9:  goto step9;
    case 10: goto step10;
    case 11: goto step11;
    case 18: goto step18;
    case 19: goto step19;
    default: goto fail;
    }

  stop:
    w.step = step;
    w.lengthNextStep = lengthNextStep;
    w.nextIn = in;
    w.availIn = (uint32_t) (inEnd - in);
    w.nextOut = out;
    w.availOut = (uint32_t) (outEnd - out);
    w.range = range;
    w.code = code;
    w.probs = probs;
    w.dictionary = dict;
    w.dictionarySize = dictSize;
    w.dictionaryPos = dictPos;
    w.totalPos = totalPos;
    w.rep0 = rep0;
    w.lzmaState = (int) state;
    w.posState = (int) posState;
    w.previousByte = (uint8_t) previousByte;
    w.matchByte = (uint8_t) (matchByte & 0xFF);
    w.previousIsMatch = (int) previousIsMatch;
    w.probBase = probBase;
    w.treeIndex = (int) treeIndex;
    w.counter = (int) counter;
    w.symbol = (int) symbol;
    w.scratch = (int) scratch;
    w.len = (int) len;
    *decoder = w;
    return LZMA_DECODER_OK;

  fail:
    if (probs != decoder->probs) {
	std::free(probs);
    }
    if (dict != decoder->dictionary) {
	std::free(dict);
    }
    decoder->step = kStepFailed;
    return LZMA_DECODER_ERROR;
}
