/*
 * sha1.cpp --
 *
 *	The sha1 command: SHA-1 message digests of strings and of the bytes
 *	read from channels, written in base 2, 4, 8, 16, 32 or 64. A digest
 *	is computed in one call, or over several calls through numbered
 *	contexts kept in one table shared by every interpreter of the
 *	process, in any thread.
 */

#include <tcl.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "constants.h"
#include "tclmutex.h"
#include "tools/digest.h"
#include "tools/digestblock.h"

/*
 * One slot of the context table. The byte count is 64-bit and the slot's
 * state is a flag of its own, so no amount of input makes a slot in use
 * look free. Each opening of a slot gets a new serial number, by which a
 * command that ran scripts meanwhile (channel handlers) tells whether
 * its slot is still the one it started with.
 */

struct Sha1Slot {
    Sha1Context context;
    std::uint64_t byteCount;	/* Bytes added by feed calls. */
    std::uint64_t serial;	/* Which opening of the slot this is. */
    bool inUse;
};

/*
 * The process-wide table, shared by the interpreters of every thread:
 * slots from 1 are handed out by `begin` and freed by `finish`. It comes
 * from malloc and grows by one slot when no slot is free. Its entry 0 is
 * not used: slot 0, which serves the one-shot forms and is always in use,
 * is each thread's own (Sha1ThreadSlot), so that one-shot digests in
 * different threads do not share a context.
 */

struct Sha1ContextSlots {
    int count;
    Sha1Slot *slots;
};

static Sha1ContextSlots sha1ContextSlots = {0, nullptr};
static std::uint64_t sha1NextSerial = 1;

/*
 * The lock of the table and of the serial numbers. It is held only
 * around work on them, never while hashing or reading a channel (whose
 * handlers run scripts that may call sha1 again), so it is never taken
 * twice by one thread.
 */
static Tcl_Mutex sha1TableMutex = nullptr;

struct Sha1TableLock : TclMutexLock {
    Sha1TableLock() : TclMutexLock(&sha1TableMutex) {}
};

/*
 * Channel input is hashed in reads of up to 64 KiB: with the compression
 * on the SHA instructions, the cost of each Tcl_Read call shows.
 */
enum { SHA1_CHUNK = 65536, SHA1_DIGEST_SIZE = 20 };

/*
 *----------------------------------------------------------------------
 *
 * LoadBe32, StoreBe32 --
 *
 *	Read and write a 32-bit word most significant byte first.
 *
 *----------------------------------------------------------------------
 */

static inline std::uint32_t
LoadBe32(const unsigned char *p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16)
	    | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

static inline void
StoreBe32(unsigned char *p, std::uint32_t v)
{
    p[0] = (unsigned char) (v >> 24);
    p[1] = (unsigned char) (v >> 16);
    p[2] = (unsigned char) (v >> 8);
    p[3] = (unsigned char) v;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Transform --
 *
 *	The SHA-1 compression function on one 64-byte block, its 80 rounds
 *	written out, in portable C. The message schedule is kept in a ring
 *	of 16 words.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances the chaining value in state[0..4].
 *
 *----------------------------------------------------------------------
 */

#define SHA1_ROL(v, n)	(((v) << (n)) | ((v) >> (32 - (n))))
#define SHA1_W0(i)	(w[i] = LoadBe32(block + 4 * (i)))
#define SHA1_W(i)	(w[(i) & 15] = SHA1_ROL(w[((i) + 13) & 15] \
	^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define SHA1_CH(b, c, d)	((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d)	((b) ^ (c) ^ (d))
/* The two terms share no bits, so the sum is the majority function. */
#define SHA1_MAJ(b, c, d)	(((b) & (c)) + ((d) & ((b) ^ (c))))
#define SHA1_R0(a, b, c, d, e, i) \
    e += SHA1_CH(b, c, d) + SHA1_W0(i) + 0x5A827999u + SHA1_ROL(a, 5); \
    b = SHA1_ROL(b, 30);
#define SHA1_R1(a, b, c, d, e, i) \
    e += SHA1_CH(b, c, d) + SHA1_W(i) + 0x5A827999u + SHA1_ROL(a, 5); \
    b = SHA1_ROL(b, 30);
#define SHA1_R2(a, b, c, d, e, i) \
    e += SHA1_PARITY(b, c, d) + SHA1_W(i) + 0x6ED9EBA1u + SHA1_ROL(a, 5); \
    b = SHA1_ROL(b, 30);
#define SHA1_R3(a, b, c, d, e, i) \
    e += SHA1_MAJ(b, c, d) + SHA1_W(i) + 0x8F1BBCDCu + SHA1_ROL(a, 5); \
    b = SHA1_ROL(b, 30);
#define SHA1_R4(a, b, c, d, e, i) \
    e += SHA1_PARITY(b, c, d) + SHA1_W(i) + 0xCA62C1D6u + SHA1_ROL(a, 5); \
    b = SHA1_ROL(b, 30);

static void
Sha1Transform(std::uint32_t state[5], const unsigned char *block)
{
    std::uint32_t w[16];
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3],
	    e = state[4];

    SHA1_R0(a, b, c, d, e, 0);  SHA1_R0(e, a, b, c, d, 1);
    SHA1_R0(d, e, a, b, c, 2);  SHA1_R0(c, d, e, a, b, 3);
    SHA1_R0(b, c, d, e, a, 4);  SHA1_R0(a, b, c, d, e, 5);
    SHA1_R0(e, a, b, c, d, 6);  SHA1_R0(d, e, a, b, c, 7);
    SHA1_R0(c, d, e, a, b, 8);  SHA1_R0(b, c, d, e, a, 9);
    SHA1_R0(a, b, c, d, e, 10); SHA1_R0(e, a, b, c, d, 11);
    SHA1_R0(d, e, a, b, c, 12); SHA1_R0(c, d, e, a, b, 13);
    SHA1_R0(b, c, d, e, a, 14); SHA1_R0(a, b, c, d, e, 15);
    SHA1_R1(e, a, b, c, d, 16); SHA1_R1(d, e, a, b, c, 17);
    SHA1_R1(c, d, e, a, b, 18); SHA1_R1(b, c, d, e, a, 19);

    SHA1_R2(a, b, c, d, e, 20); SHA1_R2(e, a, b, c, d, 21);
    SHA1_R2(d, e, a, b, c, 22); SHA1_R2(c, d, e, a, b, 23);
    SHA1_R2(b, c, d, e, a, 24); SHA1_R2(a, b, c, d, e, 25);
    SHA1_R2(e, a, b, c, d, 26); SHA1_R2(d, e, a, b, c, 27);
    SHA1_R2(c, d, e, a, b, 28); SHA1_R2(b, c, d, e, a, 29);
    SHA1_R2(a, b, c, d, e, 30); SHA1_R2(e, a, b, c, d, 31);
    SHA1_R2(d, e, a, b, c, 32); SHA1_R2(c, d, e, a, b, 33);
    SHA1_R2(b, c, d, e, a, 34); SHA1_R2(a, b, c, d, e, 35);
    SHA1_R2(e, a, b, c, d, 36); SHA1_R2(d, e, a, b, c, 37);
    SHA1_R2(c, d, e, a, b, 38); SHA1_R2(b, c, d, e, a, 39);

    SHA1_R3(a, b, c, d, e, 40); SHA1_R3(e, a, b, c, d, 41);
    SHA1_R3(d, e, a, b, c, 42); SHA1_R3(c, d, e, a, b, 43);
    SHA1_R3(b, c, d, e, a, 44); SHA1_R3(a, b, c, d, e, 45);
    SHA1_R3(e, a, b, c, d, 46); SHA1_R3(d, e, a, b, c, 47);
    SHA1_R3(c, d, e, a, b, 48); SHA1_R3(b, c, d, e, a, 49);
    SHA1_R3(a, b, c, d, e, 50); SHA1_R3(e, a, b, c, d, 51);
    SHA1_R3(d, e, a, b, c, 52); SHA1_R3(c, d, e, a, b, 53);
    SHA1_R3(b, c, d, e, a, 54); SHA1_R3(a, b, c, d, e, 55);
    SHA1_R3(e, a, b, c, d, 56); SHA1_R3(d, e, a, b, c, 57);
    SHA1_R3(c, d, e, a, b, 58); SHA1_R3(b, c, d, e, a, 59);

    SHA1_R4(a, b, c, d, e, 60); SHA1_R4(e, a, b, c, d, 61);
    SHA1_R4(d, e, a, b, c, 62); SHA1_R4(c, d, e, a, b, 63);
    SHA1_R4(b, c, d, e, a, 64); SHA1_R4(a, b, c, d, e, 65);
    SHA1_R4(e, a, b, c, d, 66); SHA1_R4(d, e, a, b, c, 67);
    SHA1_R4(c, d, e, a, b, 68); SHA1_R4(b, c, d, e, a, 69);
    SHA1_R4(a, b, c, d, e, 70); SHA1_R4(e, a, b, c, d, 71);
    SHA1_R4(d, e, a, b, c, 72); SHA1_R4(c, d, e, a, b, 73);
    SHA1_R4(b, c, d, e, a, 74); SHA1_R4(a, b, c, d, e, 75);
    SHA1_R4(e, a, b, c, d, 76); SHA1_R4(d, e, a, b, c, 77);
    SHA1_R4(c, d, e, a, b, 78); SHA1_R4(b, c, d, e, a, 79);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1CompressPortable --
 *
 *	The portable compression of count consecutive 64-byte blocks.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances the chaining value in state[0..4].
 *
 *----------------------------------------------------------------------
 */

void
Sha1CompressPortable(std::uint32_t state[5], const unsigned char *blocks,
	std::size_t count)
{
    for (; count > 0; count--, blocks += 64) {
	Sha1Transform(state, blocks);
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define SHA1_HAVE_SHA_INSTRUCTIONS 1

/*
 * The path on the x86 SHA extensions. The functions are compiled for
 * those instructions whatever the rest of the build targets, and only
 * called after cpuid has said that the CPU has them. On 32-bit Windows
 * the stack is only 4-byte aligned on entry, so the function realigns
 * it for its vector spills.
 */

#if defined(__i386__)
#define SHA1_SHA_TARGET \
    __attribute__((target("sha,sse4.1"), force_align_arg_pointer))
#else
#define SHA1_SHA_TARGET __attribute__((target("sha,sse4.1")))
#endif

/*
 * Four rounds in the steady part of the schedule: group k of the 20
 * (rounds 4k to 4k+3) with the message words m0 = W[4k..4k+3]. e is the
 * E value carried from the group before (the other one of e0/e1 takes
 * ABCD for the group after), m1 is finished by msg2, m2 takes its xor
 * and m3 starts with msg1. f is the round function's number (0-3).
 */
#define SHA1_NI_GROUP(e, eNext, m0, m1, m2, m3, f) \
    e = _mm_sha1nexte_epu32(e, m0); \
    eNext = abcd; \
    m1 = _mm_sha1msg2_epu32(m1, m0); \
    abcd = _mm_sha1rnds4_epu32(abcd, e, f); \
    m3 = _mm_sha1msg1_epu32(m3, m0); \
    m2 = _mm_xor_si128(m2, m0);

/*
 *----------------------------------------------------------------------
 *
 * Sha1CompressShaExt --
 *
 *	The compression of count consecutive 64-byte blocks on the SHA
 *	instructions (sha1rnds4, sha1nexte, sha1msg1, sha1msg2). The chaining
 *	value stays in two vector registers across the blocks.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances the chaining value in state[0..4].
 *
 *----------------------------------------------------------------------
 */

SHA1_SHA_TARGET static void
Sha1CompressShaExt(std::uint32_t state[5], const unsigned char *blocks,
	std::size_t count)
{
    /* Reverses the 16 bytes: big-endian words, W[0] in the top lane. */
    const __m128i order = _mm_set_epi64x(0x0001020304050607LL,
	    0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(
	    _mm_loadu_si128((const __m128i *) state), 0x1B);
    __m128i e0 = _mm_set_epi32((int) state[4], 0, 0, 0);
    __m128i e1;

    for (; count > 0; count--, blocks += 64) {
	const __m128i abcdSaved = abcd;
	const __m128i eSaved = e0;
	__m128i m0 = _mm_shuffle_epi8(
		_mm_loadu_si128((const __m128i *) blocks), order);
	__m128i m1 = _mm_shuffle_epi8(
		_mm_loadu_si128((const __m128i *) (blocks + 16)), order);
	__m128i m2 = _mm_shuffle_epi8(
		_mm_loadu_si128((const __m128i *) (blocks + 32)), order);
	__m128i m3 = _mm_shuffle_epi8(
		_mm_loadu_si128((const __m128i *) (blocks + 48)), order);

	/* Rounds 0-15: the schedule starts as the words come in. */
	e0 = _mm_add_epi32(e0, m0);
	e1 = abcd;
	abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

	e1 = _mm_sha1nexte_epu32(e1, m1);
	e0 = abcd;
	abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
	m0 = _mm_sha1msg1_epu32(m0, m1);

	e0 = _mm_sha1nexte_epu32(e0, m2);
	e1 = abcd;
	abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
	m1 = _mm_sha1msg1_epu32(m1, m2);
	m0 = _mm_xor_si128(m0, m2);

	SHA1_NI_GROUP(e1, e0, m3, m0, m1, m2, 0);	/* 12-15 */

	/* Rounds 16-67. */
	SHA1_NI_GROUP(e0, e1, m0, m1, m2, m3, 0);	/* 16-19 */
	SHA1_NI_GROUP(e1, e0, m1, m2, m3, m0, 1);	/* 20-23 */
	SHA1_NI_GROUP(e0, e1, m2, m3, m0, m1, 1);
	SHA1_NI_GROUP(e1, e0, m3, m0, m1, m2, 1);
	SHA1_NI_GROUP(e0, e1, m0, m1, m2, m3, 1);
	SHA1_NI_GROUP(e1, e0, m1, m2, m3, m0, 1);	/* 36-39 */
	SHA1_NI_GROUP(e0, e1, m2, m3, m0, m1, 2);	/* 40-43 */
	SHA1_NI_GROUP(e1, e0, m3, m0, m1, m2, 2);
	SHA1_NI_GROUP(e0, e1, m0, m1, m2, m3, 2);
	SHA1_NI_GROUP(e1, e0, m1, m2, m3, m0, 2);
	SHA1_NI_GROUP(e0, e1, m2, m3, m0, m1, 2);	/* 56-59 */
	SHA1_NI_GROUP(e1, e0, m3, m0, m1, m2, 3);	/* 60-63 */
	SHA1_NI_GROUP(e0, e1, m0, m1, m2, m3, 3);	/* 64-67 */

	/* Rounds 68-79: the last words of the schedule are finished. */
	e1 = _mm_sha1nexte_epu32(e1, m1);
	e0 = abcd;
	m2 = _mm_sha1msg2_epu32(m2, m1);
	abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
	m3 = _mm_xor_si128(m3, m1);

	e0 = _mm_sha1nexte_epu32(e0, m2);
	e1 = abcd;
	m3 = _mm_sha1msg2_epu32(m3, m2);
	abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);

	e1 = _mm_sha1nexte_epu32(e1, m3);
	e0 = abcd;
	abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

	/* Add the block's result to the chaining value. */
	e0 = _mm_sha1nexte_epu32(e0, eSaved);
	abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128((__m128i *) state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (std::uint32_t) _mm_extract_epi32(e0, 3);
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1CpuHasShaExt --
 *
 *	Asks cpuid whether the CPU has the SHA extensions and the SSSE3 and
 *	SSE4.1 instructions the path also uses.
 *
 * Results:
 *	True when it has all three.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static bool
Sha1CpuHasShaExt()
{
    unsigned eax, ebx, ecx, edx;

    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)
	    || !(ecx & bit_SSSE3) || !(ecx & bit_SSE4_1)) {
	return false;
    }
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
	return false;
    }
    return (ebx & bit_SHA) != 0;
}
#endif /* x86 */

/*
 *----------------------------------------------------------------------
 *
 * Sha1ShaExtPath --
 *
 *	The compression on the SHA instructions, where this build has it
 *	and the CPU runs it.
 *
 * Results:
 *	The procedure, or NULL.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

Sha1CompressProc *
Sha1ShaExtPath()
{
#ifdef SHA1_HAVE_SHA_INSTRUCTIONS
    if (Sha1CpuHasShaExt()) {
	return Sha1CompressShaExt;
    }
#endif
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Compress --
 *
 *	The compression every digest uses: the SHA-instruction path when
 *	there is one, else the portable path, chosen at the first call (a
 *	thread-safe initialisation).
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Advances the chaining value in state[0..4].
 *
 *----------------------------------------------------------------------
 */

static void
Sha1Compress(std::uint32_t *state, const unsigned char *blocks,
	std::size_t count)
{
    static Sha1CompressProc *const chosen = Sha1ShaExtPath() != nullptr
	    ? Sha1ShaExtPath() : Sha1CompressPortable;

    chosen(state, blocks, count);
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Init --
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
Sha1Init(Sha1Context *context)
{
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->state[4] = 0xC3D2E1F0u;
    context->countLow = 0;
    context->countHigh = 0;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Update --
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
Sha1Update(Sha1Context *context, const unsigned char *data,
	std::uint32_t length)
{
    DigestBlockUpdate<Sha1Context, Sha1Compress>(context, data, length);
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Final --
 *
 *	Pads the message (a byte 80 hex, zero bytes up to 56 modulo 64, the
 *	bit count most significant byte first) and writes the digest.
 *
 * Results:
 *	The 20 digest bytes in digest.
 *
 * Side effects:
 *	Overwrites the whole context with zero bytes.
 *
 *----------------------------------------------------------------------
 */

void
Sha1Final(Sha1Context *context, unsigned char digest[20])
{
    DigestBlockPad<Sha1Context, Sha1Compress, true>(context);
    for (int i = 0; i < 5; i++) {
	StoreBe32(digest + 4 * i, context->state[i]);
    }
    std::memset(context, 0, sizeof(*context));
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1EncodeDigest --
 *
 *	Writes a digest as one big-endian number in base 2^bits, most
 *	significant digit first, with ceil(160 / bits) digits; where 160 is
 *	no multiple of bits, the first digit holds only the top bits.
 *
 * Results:
 *	The digit text.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static std::string
Sha1EncodeDigest(const unsigned char digest[SHA1_DIGEST_SIZE], int bits)
{
    const int total = 8 * SHA1_DIGEST_SIZE;
    const int digits = (total + bits - 1) / bits;
    std::string text((std::size_t) digits, '0');

    /* Digit k from the end covers bits [k*bits, k*bits+bits) from the LSB. */
    for (int k = 0; k < digits; k++) {
	unsigned value = 0;

	for (int j = bits - 1; j >= 0; j--) {
	    int bit = k * bits + j;

	    value <<= 1;
	    if (bit < total) {
		value |= (digest[SHA1_DIGEST_SIZE - 1 - bit / 8] >> (bit % 8)) & 1u;
	    }
	}
	text[(std::size_t) (digits - 1 - k)] = SHA1_DIGIT_ALPHABET[value];
    }
    return text;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Usage --
 *
 *	Sets the usage message: the five forms, each after the command name
 *	as it was invoked.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Sets the interpreter result.
 *
 *----------------------------------------------------------------------
 */

static int
Sha1Usage(Tcl_Interp *interp, Tcl_Obj *commandObj)
{
    Tcl_Obj *message = Tcl_NewStringObj(SHA1_USAGE_HEAD, -1);

    for (const char *form : SHA1_USAGE_FORMS) {
	Tcl_AppendStringsToObj(message, "\n    ", Tcl_GetString(commandObj),
		" ", form, (char *) nullptr);
    }
    Tcl_SetObjResult(interp, message);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1ThreadSlot --
 *
 *	Slot 0 of the calling thread: the context of the one-shot forms and
 *	of the token of slot 0. It is never freed; a thread's first call
 *	makes it. The caller holds the table lock.
 *
 * Results:
 *	The thread's slot 0.
 *
 * Side effects:
 *	The first call in a thread initialises the slot, with a serial
 *	number of its own.
 *
 *----------------------------------------------------------------------
 */

static Sha1Slot *
Sha1ThreadSlot()
{
    static thread_local Sha1Slot slot;	/* All zero: not yet made. */

    if (!slot.inUse) {
	Sha1Init(&slot.context);
	slot.byteCount = 0;
	slot.serial = sha1NextSerial++;
	slot.inUse = true;
    }
    return &slot;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1FindSlot --
 *
 *	The slot of a number: the calling thread's own for 0, else the
 *	table's. The caller holds the table lock and uses the slot only
 *	while it holds it (a begin in another thread may move the table).
 *
 * Results:
 *	The slot when the number names one in use, else NULL.
 *
 * Side effects:
 *	May make the thread's slot 0 (Sha1ThreadSlot).
 *
 *----------------------------------------------------------------------
 */

static Sha1Slot *
Sha1FindSlot(long long slot)
{
    if (slot == 0) {
	return Sha1ThreadSlot();
    }
    if (slot > 0 && slot < sha1ContextSlots.count
	    && sha1ContextSlots.slots[slot].inUse) {
	return &sha1ContextSlots.slots[slot];
    }
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1Begin --
 *
 *	Opens a context in the lowest free slot from 1 upward, growing the
 *	table by one slot when none is free.
 *
 * Results:
 *	TCL_OK with the context token appended to the result, or TCL_ERROR
 *	when the table cannot grow.
 *
 * Side effects:
 *	May reallocate the table; marks the slot in use.
 *
 *----------------------------------------------------------------------
 */

static int
Sha1Begin(Tcl_Interp *interp)
{
    int slot = 1;

    {
	Sha1TableLock lock;
	Sha1ContextSlots *table = &sha1ContextSlots;

	while (slot < table->count && table->slots[slot].inUse) {
	    slot++;
	}
	if (slot >= table->count) {
	    void *grown = std::realloc(table->slots,
		    sizeof(Sha1Slot) * ((std::size_t) table->count + 1));

	    if (grown == nullptr) {
		slot = -1;
	    } else {
		table->slots = (Sha1Slot *) grown;
		slot = table->count++;
	    }
	}
	if (slot > 0) {
	    table->slots[slot].byteCount = 0;
	    table->slots[slot].serial = sha1NextSerial++;
	    table->slots[slot].inUse = true;
	    Sha1Init(&table->slots[slot].context);
	}
    }
    if (slot < 0) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(SHA1_NO_MEMORY_MSG, -1));
	return TCL_ERROR;
    }

    std::string token = SHA1_TOKEN_PREFIX + std::to_string(slot);
    Tcl_AppendResult(interp, token.c_str(), (char *) nullptr);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1ParseToken --
 *
 *	Reads a context token back into a slot number: the prefix, then a
 *	decimal integer; what follows the integer is not examined. The
 *	caller holds the table lock.
 *
 * Results:
 *	The slot number when it names a slot in use, else -1.
 *
 * Side effects:
 *	May make the thread's slot 0 (Sha1ThreadSlot).
 *
 *----------------------------------------------------------------------
 */

static int
Sha1ParseToken(Tcl_Obj *tokenObj)
{
    int length = 0;
    const char *text = Tcl_GetStringFromObj(tokenObj, &length);
    std::string_view token(text, (std::size_t) length);
    std::string_view prefix(SHA1_TOKEN_PREFIX);
    long long slot = -1;

    if (token.substr(0, prefix.size()) != prefix) {
	return -1;
    }
    const char *first = text + prefix.size();
    auto [end, error] = std::from_chars(first, text + length, slot);
    if (error != std::errc() || end == first || Sha1FindSlot(slot) == nullptr) {
	return -1;
    }
    return (int) slot;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1LiveSlot --
 *
 *	Finds a slot again after scripts may have run: it must still be in
 *	use under the same opening (a begin, finish or re-initialisation of
 *	the table in between is noticed). The caller holds the table lock,
 *	as for Sha1FindSlot.
 *
 * Results:
 *	The slot, or NULL when it is gone.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static Sha1Slot *
Sha1LiveSlot(int slot, std::uint64_t serial)
{
    Sha1Slot *slotPtr = Sha1FindSlot(slot);

    if (slotPtr != nullptr && slotPtr->serial == serial) {
	return slotPtr;
    }
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1IoError --
 *
 *	Reports a failed read or write on a channel: the command name, the
 *	channel's name and the system's text for the error.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Sets the interpreter result and errorCode.
 *
 *----------------------------------------------------------------------
 */

static int
Sha1IoError(Tcl_Interp *interp, Tcl_Obj *commandObj, Tcl_Channel channel)
{
    const char *reason = Tcl_PosixError(interp);

    Tcl_SetObjResult(interp, Tcl_NewStringObj(Tcl_GetString(commandObj), -1));
    Tcl_AppendResult(interp, SHA1_IO_SEPARATOR, Tcl_GetChannelName(channel),
	    SHA1_IO_SEPARATOR, reason, (char *) nullptr);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1ReadChannel --
 *
 *	Feeds a context from a channel in chunks of SHA1_CHUNK bytes, to the
 *	end of input or until limit bytes are read (limit 0: no limit; below
 *	0: nothing is read), copying each chunk to copyChan when given.
 *
 * Results:
 *	TCL_OK with the number of bytes read in *consumedPtr, or TCL_ERROR
 *	after a read or write error.
 *
 * Side effects:
 *	Reads from chan, writes to copyChan, advances *context (also with
 *	the bytes read before an error).
 *
 *----------------------------------------------------------------------
 */

static int
Sha1ReadChannel(Tcl_Interp *interp, Tcl_Obj *commandObj,
	Sha1Context *context, Tcl_Channel chan, Tcl_Channel copyChan,
	int limit, Tcl_WideInt *consumedPtr)
{
    std::unique_ptr<char[]> chunk(new char[SHA1_CHUNK]);
    char *buffer = chunk.get();
    Tcl_WideInt consumed = 0;

    for (;;) {
	int want = (limit == 0 || limit > SHA1_CHUNK) ? SHA1_CHUNK : limit;

	if (want <= 0) {
	    break;
	}
	int got = Tcl_Read(chan, buffer, want);
	if (got < 0) {
	    return Sha1IoError(interp, commandObj, chan);
	}
	if (got == 0) {
	    break;
	}
	consumed += got;
	Sha1Update(context, (const unsigned char *) buffer, (std::uint32_t) got);
	if (copyChan != nullptr && Tcl_Write(copyChan, buffer, got) < 0) {
	    return Sha1IoError(interp, commandObj, copyChan);
	}
	if (limit > 0) {
	    limit -= got;
	    if (limit <= 0) {
		break;
	    }
	}
    }
    *consumedPtr = consumed;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1TokenError --
 *
 *	Reports a token that names no open context.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Sets the interpreter result.
 *
 *----------------------------------------------------------------------
 */

static int
Sha1TokenError(Tcl_Interp *interp, Tcl_Obj *tokenObj)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(SHA1_TOKEN_MSG_HEAD, -1));
    Tcl_AppendResult(interp, Tcl_GetString(tokenObj), SHA1_TOKEN_MSG_TAIL,
	    (char *) nullptr);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1ObjCmd --
 *
 *	The sha1 command:
 *	    sha1 ?bits n? data string
 *	    sha1 ?bits n? ?copyto ch? ?limit n? channel ch
 *	    sha1 begin
 *	    sha1 feed token ?data string | channel ch ...?
 *	    sha1 finish token ?bits n? ?data string | channel ch ...?
 *
 * Results:
 *	The digest text, preceded by the byte count unless the input was a
 *	string; a new context token (begin); the bytes added (feed). On
 *	error TCL_ERROR with a message.
 *
 * Side effects:
 *	Reads and writes channels; opens, advances and frees contexts in the
 *	process-wide table.
 *
 *----------------------------------------------------------------------
 */

static int
Sha1ObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const keywords[] = {
	"bits", "data", "channel", "begin", "copyto", "limit", "feed",
	"finish", nullptr
    };
    enum {
	KW_BITS, KW_DATA, KW_CHANNEL, KW_BEGIN, KW_COPYTO, KW_LIMIT, KW_FEED,
	KW_FINISH
    };
    int bits = 4, limit = 0;
    Tcl_Obj *dataObj = nullptr, *tokenObj = nullptr;
    Tcl_Channel chan = nullptr, copyChan = nullptr;
    bool isFinal = true;

    for (int i = 1; i < objc; i++) {
	int index, mode;

	if (Tcl_GetIndexFromObj(interp, objv[i], keywords, SHA1_KEYWORD_NOUN,
		0, &index) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (index == KW_BEGIN) {
	    return Sha1Begin(interp);
	}
	if (i + 1 >= objc) {
	    return Sha1Usage(interp, objv[0]);
	}
	Tcl_Obj *valueObj = objv[++i];

	switch (index) {
	case KW_BITS:
	    if (Tcl_GetIntFromObj(interp, valueObj, &bits) != TCL_OK) {
		return TCL_ERROR;
	    }
	    if (bits < 1 || bits > 6) {
		Tcl_AppendResult(interp, SHA1_BITS_MSG_HEAD,
			Tcl_GetString(valueObj), SHA1_BITS_MSG_TAIL,
			(char *) nullptr);
		return TCL_ERROR;
	    }
	    break;
	case KW_LIMIT:
	    if (Tcl_GetIntFromObj(interp, valueObj, &limit) != TCL_OK) {
		return TCL_ERROR;
	    }
	    break;
	case KW_CHANNEL:
	    chan = Tcl_GetChannel(interp, Tcl_GetString(valueObj), &mode);
	    if (chan == nullptr) {
		return TCL_ERROR;
	    }
	    if (!(mode & TCL_READABLE)) {
		Tcl_AppendResult(interp, SHA1_CHANNEL_MSG_HEAD,
			Tcl_GetString(valueObj), SHA1_NOT_READABLE_TAIL,
			(char *) nullptr);
		return TCL_ERROR;
	    }
	    break;
	case KW_COPYTO:
	    copyChan = Tcl_GetChannel(interp, Tcl_GetString(valueObj), &mode);
	    if (copyChan == nullptr) {
		return TCL_ERROR;
	    }
	    if (!(mode & TCL_WRITABLE)) {
		Tcl_AppendResult(interp, SHA1_CHANNEL_MSG_HEAD,
			Tcl_GetString(valueObj), SHA1_NOT_WRITABLE_TAIL,
			(char *) nullptr);
		return TCL_ERROR;
	    }
	    break;
	case KW_DATA:
	    dataObj = valueObj;
	    break;
	case KW_FEED:
	    tokenObj = valueObj;
	    isFinal = false;
	    break;
	case KW_FINISH:
	    tokenObj = valueObj;
	    break;
	}
    }

    /*
     * The input is hashed into a copy of the slot's context, outside the
     * table lock: the handlers of a channel run scripts that may begin or
     * finish contexts (moving the table) or replace the table, and other
     * threads do the same meanwhile. The copy is stored back only into
     * the slot it came from, still under the same opening.
     */
    int slot = 0;
    std::uint64_t serial = 0;
    Sha1Context context;
    {
	Sha1TableLock lock;

	if (tokenObj != nullptr) {
	    slot = Sha1ParseToken(tokenObj);
	}
	if (slot >= 0) {
	    Sha1Slot *slotPtr = Sha1FindSlot(slot);

	    if (tokenObj == nullptr) {
		/* The one-shot forms start slot 0 afresh, its count included. */
		Sha1Init(&slotPtr->context);
		slotPtr->byteCount = 0;
	    }
	    serial = slotPtr->serial;
	    context = slotPtr->context;
	}
    }
    if (slot < 0) {
	return Sha1TokenError(interp, tokenObj);
    }
    Tcl_WideInt consumed = 0;

    if (dataObj != nullptr && chan != nullptr) {
	return Sha1Usage(interp, objv[0]);
    } else if (dataObj != nullptr) {
	int length = 0;
	const char *bytes = Tcl_GetStringFromObj(dataObj, &length);

	Sha1Update(&context, (const unsigned char *) bytes,
		(std::uint32_t) length);
	consumed = length;
    } else if (chan != nullptr) {
	if (Sha1ReadChannel(interp, objv[0], &context, chan, copyChan, limit,
		&consumed) != TCL_OK) {
	    /* The context keeps what was fed; the count stays. */
	    Sha1TableLock lock;
	    Sha1Slot *slotPtr = Sha1LiveSlot(slot, serial);
	    if (slotPtr != nullptr) {
		slotPtr->context = context;
	    }
	    return TCL_ERROR;
	}
    } else if (tokenObj == nullptr) {
	return Sha1Usage(interp, objv[0]);
    }

    unsigned char digest[SHA1_DIGEST_SIZE];
    if (isFinal) {
	Sha1Final(&context, digest);
    }
    bool live;
    std::uint64_t earlier = 0;
    {
	Sha1TableLock lock;
	Sha1Slot *slotPtr = Sha1LiveSlot(slot, serial);

	/* A slot gone meanwhile fails a token; one-shots do not need it. */
	live = slotPtr != nullptr;
	if (live && !isFinal) {
	    slotPtr->context = context;
	    slotPtr->byteCount += (std::uint64_t) consumed;
	} else if (live) {
	    if (tokenObj != nullptr) {
		earlier = slotPtr->byteCount;
	    }
	    if (slot > 0) {
		slotPtr->context = context;	/* Cleared by Sha1Final. */
		slotPtr->inUse = false;
	    } else {
		/* Slot 0 is never freed; leave it ready for the next digest. */
		Sha1Init(&slotPtr->context);
		slotPtr->byteCount = 0;
	    }
	}
    }
    if (tokenObj != nullptr && !live) {
	return Sha1TokenError(interp, tokenObj);
    }

    if (!isFinal) {
	Tcl_SetObjResult(interp, Tcl_NewWideIntObj(consumed));
	return TCL_OK;
    }

    std::string text = Sha1EncodeDigest(digest, bits);
    Tcl_Obj *resultObj;
    if (dataObj != nullptr) {
	resultObj = Tcl_NewStringObj(text.data(), (int) text.size());
    } else {
	resultObj = Tcl_NewWideIntObj(
		(Tcl_WideInt) (earlier + (std::uint64_t) consumed));
	Tcl_AppendToObj(resultObj, text.data(), (int) text.size());
    }
    Tcl_SetObjResult(interp, resultObj);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * Sha1CmdInit --
 *
 *	Creates the sha1 command and a fresh context table with no context
 *	open. The table is process-wide: a table that existed before is
 *	freed, so every context opened earlier, in any interpreter of any
 *	thread, is gone. The calling thread's slot 0 starts afresh too;
 *	other threads keep theirs.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR when the table cannot be allocated (the old
 *	table then stays).
 *
 * Side effects:
 *	Creates a command; replaces the context table.
 *
 *----------------------------------------------------------------------
 */

int
Sha1CmdInit(Tcl_Interp *interp)
{
    /* Entry 0 stands unused (slot 0 is each thread's own). */
    auto *slots = (Sha1Slot *) std::calloc(1, sizeof(Sha1Slot));

    if (slots == nullptr) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(SHA1_NO_MEMORY_MSG, -1));
	return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, CMD_SHA1, Sha1ObjCmd, nullptr, nullptr);

    Sha1TableLock lock;
    std::free(sha1ContextSlots.slots);
    sha1ContextSlots.slots = slots;
    sha1ContextSlots.count = 1;

    Sha1Slot *own = Sha1ThreadSlot();
    Sha1Init(&own->context);
    own->byteCount = 0;
    own->serial = sha1NextSerial++;
    return TCL_OK;
}
